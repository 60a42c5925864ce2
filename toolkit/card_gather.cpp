// The gather pixmap: a large card's read boxes copied side by side on the server into one
// pixmap per display, so that they all come back in one reply instead of one round trip
// each.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// Rows of the slabs that read boxes are cut into when they are gathered (see gather_reads).
constexpr int64_t kSlabRows = 8;

// The pixmap that a card's read boxes are gathered into on the server, so that they all
// come back in one reply, and the GC that copies into it; one per display, grown when too
// small, and forgotten when the display closes, since the next connection may hand their
// ids out again.
struct Gather {
  Display* display = nullptr;
  Window root = 0;
  unsigned depth = 0, width = 0, height = 0;
  Pixmap pixmap = 0;
  GC copy_gc = nullptr;
};

// The number of the entry that tells a display's closing to the gathers.
constexpr int kGatherEntryNumber = -1;

// Never destroyed, so that nothing is released while the process ends.
std::vector<Gather>& gathers() {
  static auto* list = new std::vector<Gather>();
  return *list;
}

// Called by XCloseDisplay, when the connection may be gone: the server frees the pixmap
// and the GC.
int forget_gather(XExtData* entry) {
  const Display* display = reinterpret_cast<Display*>(entry->private_data);
  std::vector<Gather>& list = gathers();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Gather& g) { return g.display == display; }),
             list.end());
  return 0;
}

// Frees the gather pixmap and its GC; inside the caller's error trap, since the pixmap
// may not exist.
void drop_gather(Gather& g) {
  if (g.copy_gc != nullptr) XFreeGC(g.display, g.copy_gc);
  if (g.pixmap != 0) XFreePixmap(g.display, g.pixmap);
  g.copy_gc = nullptr;
  g.pixmap = 0;
  g.width = g.height = 0;
}

// The display's gather pixmap, of the root and depth given and at least width x height,
// with its GC; null when they cannot be had. Inside the caller's error trap.
Gather* gather_for(Display* display, Window root, unsigned depth, unsigned width, unsigned height) {
  std::vector<Gather>& list = gathers();
  Gather* g = nullptr;
  for (Gather& e : list) {
    if (e.display == display) g = &e;
  }
  if (g == nullptr) {
    if (!xf::on_display_close(display, kGatherEntryNumber, forget_gather)) return nullptr;
    list.push_back(Gather{});
    g = &list.back();
    g->display = display;
  }
  if (g->pixmap != 0 &&
      (g->root != root || g->depth != depth || g->width < width || g->height < height)) {
    if (g->root == root && g->depth == depth) {
      width = std::max(width, g->width);
      height = std::max(height, g->height);
    }
    drop_gather(*g);
  }
  if (g->pixmap == 0) {
    g->pixmap = XCreatePixmap(display, root, width, height, depth);
    if (g->pixmap == 0) return nullptr;
    g->root = root;
    g->depth = depth;
    g->width = width;
    g->height = height;
    // The copies' own GC: no GraphicsExpose or NoExpose events for the program's queue,
    // and nothing of the caller's clip or function.
    XGCValues values;
    values.graphics_exposures = False;
    g->copy_gc = XCreateGC(display, g->pixmap, GCGraphicsExposures, &values);
  }
  if (g->copy_gc == nullptr) {
    drop_gather(*g);
    return nullptr;
  }
  return g;
}

}  // namespace

// Reads every read box's destination with one request and blends the card over it: the
// boxes, cut into slabs of a few rows, are copied side by side into the gather pixmap on the
// server (copies need no answer), which is then read back in one piece. False when any
// step fails; the caller then reads box by box.
bool xf::gather_reads(Display* display, Drawable drawable, Window root, unsigned depth,
                      std::vector<CardRead>& reads) {
  struct Slab {
    size_t box;
    DrawBox area;
    int64_t x, y;
  };
  static std::vector<Slab> slabs;
  slabs.clear();
  int64_t width = 0;
  for (const CardRead& c : reads) width = std::max(width, c.area.width());
  for (size_t i = 0; i < reads.size(); ++i) {
    const DrawBox& b = reads[i].area;
    // A box as wide as the pixmap fills its rows on its own and is copied whole.
    const int64_t step = b.width() * 2 > width ? b.height() : kSlabRows;
    for (int64_t top = b.top; top < b.bottom; top += step) {
      slabs.push_back(Slab{i, DrawBox{b.left, top, b.right, std::min(b.bottom, top + step)}, 0, 0});
    }
  }
  // Shelves: taller slabs first, each shelf as high as its first slab.
  std::stable_sort(slabs.begin(), slabs.end(),
                   [](const Slab& p, const Slab& q) { return p.area.height() > q.area.height(); });
  int64_t x = 0, y = 0, shelf = 0;
  for (Slab& s : slabs) {
    if (x + s.area.width() > width) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    if (shelf == 0) shelf = s.area.height();
    s.x = x;
    s.y = y;
    x += s.area.width();
  }
  const int64_t height = y + shelf;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;

  bk_x_trap_begin(display);
  Gather* g =
      gather_for(display, root, depth, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XImage* image = nullptr;
  bool ok = g != nullptr;
  for (size_t i = 0; ok && i < slabs.size(); ++i) {
    const Slab& s = slabs[i];
    ok = XCopyArea(display, frame_target(display, drawable), g->pixmap, g->copy_gc,
                   static_cast<int>(s.area.left), static_cast<int>(s.area.top),
                   static_cast<unsigned>(s.area.width()), static_cast<unsigned>(s.area.height()),
                   static_cast<int>(s.x), static_cast<int>(s.y)) != 0;
  }
  if (ok) {
    image = XGetImage(display, g->pixmap, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
    ok = image != nullptr;
  }
  if (!ok) {
    // The next card starts from a new pixmap; every error of this attempt, the frees'
    // included, arrives inside the trap.
    if (g != nullptr) drop_gather(*g);
    XSync(display, False);
  }
  if (bk_x_trap_end(display) && ok) {
    // A copy failed although the image came back: the same, one step later.
    ok = false;
    bk_x_trap_begin(display);
    drop_gather(*g);
    XSync(display, False);
    bk_x_trap_end(display);
  }
  if (!ok) {
    if (image != nullptr) XDestroyImage(image);
    return false;
  }
  for (const Slab& s : slabs) {
    const CardRead& whole = reads[s.box];
    CardRead c = whole;
    c.area = s.area;
    c.out = whole.out + static_cast<size_t>(s.area.top - whole.area.top) * whole.stride;
    blend_from_image(c, image, s.x, s.y);
  }
  keep_read_image(image);
  return true;
}
