// fillmeter's window front end.
#include <cstdio>

#include "app/fillmeter.h"

const BkTheme* g_theme = nullptr;

// The window is not part of this build yet: says so and fails like an unopenable display.
int gui_main() {
  std::fprintf(stderr, "fillmeter: this build has no window yet\n");
  return 1;
}
