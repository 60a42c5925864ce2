// One scene of drawing calls, compiled against the real Xlib (native build) and against
// xwin32 (Windows build), so that the same calls can be compared pixel by pixel. The
// scene is a grid of cells; each cell exercises one kind of primitive inside its square.
#pragma once

#ifdef _WIN32
#include "xwin32/xlib.h"
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

// One cell: its name, the primitive group it belongs to, and what it draws with origin
// (ox, oy). The GC arrives with foreground white, line width 0, copy mode, no clipping.
struct SceneCell {
  const char* name;
  const char* group;
  void (*draw)(Display* d, Drawable p, GC gc, int ox, int oy);
};

// Side of a cell in pixels, and cells per row.
const int kSceneCellSize = 40;
const int kSceneColumns = 8;

// The cells, in drawing order.
int scene_cell_count();
const SceneCell& scene_cell(int i);
// Size of the pixmap the scene fills.
int scene_width();
int scene_height();
// Draws the whole scene into a pixmap of scene size; visual and depth are the display's
// defaults, used for the scene's own images.
void draw_scene(Display* d, Drawable p, Visual* visual, int depth);
