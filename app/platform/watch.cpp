// How long the watch waits, the same on every platform.
#include <cstdlib>
#include <string>

#include "app/platform/platform.h"

int watch_ms() {
  static const int ms = [] {
    const char* text = std::getenv("FILLMETER_WATCH_MS");
    if (text == nullptr || *text == '\0') return 2000;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return *end == '\0' && v >= 1 && v <= 600000 ? static_cast<int>(v) : 2000;
  }();
  return ms;
}

std::string watch_text() { return fmt("%g s", watch_ms() / 1000.0); }
