// The window in this process: the program that carries the window's code opens it here.
#include "app/window/internal.h"
#include "app/window/window.h"
#include "toolkit/brisk.h"
#include "toolkit/xport.h"

int open_window(int, char**) {
  g_theme = g_opts.theme;
  // The X layer's lock must exist before the sampler thread can start.
  XInitThreads();
  return gui_main();
}
