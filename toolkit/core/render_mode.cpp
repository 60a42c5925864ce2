// The renderer's mode switch and the prerender request.
#include <cstdlib>
#include <cstring>

#include "toolkit/core/core.h"

namespace {

// The mode named by BRISK_RENDER_MODE; anything unknown, "prerender" included, is retained.
int render_mode_from_env() {
  const char* v = std::getenv("BRISK_RENDER_MODE");
  if (v == nullptr) return 2;
  if (std::strcmp(v, "immediate") == 0) return 0;
  if (std::strcmp(v, "dirty") == 0) return 1;
  return 2;
}

}  // namespace

int& xf::render_mode_state() {
  static int mode = render_mode_from_env();
  return mode;
}

bool& xf::prerender_state() {
  static bool prerender = false;
  return prerender;
}
