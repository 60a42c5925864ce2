// What the toolkit's own files share; nothing outside toolkit/ includes this, except the
// toolkit's own tests of these internals.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/brisk.h"

namespace xf {

// True when BRISK_NO_CACHE switched the font, text-width and colour caches off; the
// first call decides for the rest of the process (see no_cache()).
bool caches_off();

// True when BRISK_ASK_SERVER is "1": a switch for tests and diagnosis, which compare the
// two ways. Colours are then allocated by the server, the sizes and map states of windows
// asked of it, what lies under each card read back and the whole window captured, instead
// of being worked out from what the toolkit knows. The first call decides until
// ask_server() is set to -1.
bool server_asked();
// The switch's state: -1 undecided, 0 off, 1 on.
int& ask_server();

// A drawable's root, size and depth, as XGetGeometry gives them, and for a window whether
// it can be seen (map_state IsViewable).
struct DrawableInfo {
  Window root = 0;
  int width = 0;
  int height = 0;
  unsigned depth = 0;
  bool viewable = false;
};
// What is known of drawable: a noted window's values from its creation and its events;
// anything else asked of the server, with XGetWindowAttributes when window is set (viewable
// is then filled in), else with XGetGeometry. False when the drawable is gone.
bool drawable_info(Display* display, Drawable drawable, bool window, DrawableInfo& info);
// Has forget(entry) called when XCloseDisplay closes display, with entry->private_data
// the display; number tells the toolkit's entries apart (Xlib numbers its own from 1).
// False when it cannot be arranged.
bool on_display_close(Display* display, int number, int (*forget)(XExtData* entry));

// The pixel (x, y) of an image as 0x00RRGGBB. A 32-bit LSBFirst image, which both our
// targets give for a 24-bit screen, is read straight from its rows; anything else goes
// through XGetPixel.
inline uint32_t image_pixel(XImage* image, int x, int y) {
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image->data) +
                             static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line) +
                             static_cast<size_t>(x) * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16;
  }
  return static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
}

// -- Cards (card.cpp, card_raster.cpp, card_plan.cpp, card_blend.cpp, card_gather.cpp) --

// A rectangle of drawable pixels, left and top included, right and bottom excluded.
struct DrawBox {
  int64_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
  DrawBox intersect(const DrawBox& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
};

// One box of a card that is read back: the cached raster placed at (ox, oy), the box of the
// drawable, and the words its blend goes to (rows stride words apart).
struct CardRead {
  const CachedCard* card;
  int64_t ox, oy;
  DrawBox area;
  uint32_t* out;
  size_t stride;
};

// Blends the card over the destination pixels of read.area, which image holds from
// (image_x, image_y) on.
void blend_from_image(const CardRead& read, XImage* image, int64_t image_x, int64_t image_y);
// Takes a read-back image, destroyed when the next one comes (see card.cpp).
void keep_read_image(XImage* image);
// Reads every box's destination with one request, gathered on the server, and blends the
// card over it; false when any step fails, and the caller reads box by box.
bool gather_reads(Display* display, Drawable drawable, Window root, unsigned depth,
                  std::vector<CardRead>& reads);

// Puts width x height words (0x00RRGGBB, rows packed) at (x, y) of drawable by copying a
// pixmap that holds exactly these words, made and filled the first time they are put; the
// drawable must be of the default root and depth. False when no pixmap can be had: the
// caller puts the words itself.
bool put_kept(Display* display, Drawable drawable, const uint32_t* words, int width, int height,
              int x, int y);
// Puts the part area (drawable pixels) of the card's fill box (raster pixels; the raster
// placed at (ox, oy)) by copying a pixmap made for that card and box the first time; same
// conditions and result as put_kept.
bool put_card_fill(Display* display, Drawable drawable, const CardSpec& spec,
                   const CachedCard& card, const CardBox& box, int64_t ox, int64_t oy,
                   const DrawBox& area);
// How many pixmaps hold the display's kept blocks and fill boxes.
size_t kept_block_count(Display* display);

// -- What the frame being drawn put into the window (retained.cpp) --

// How an op of the frame coloured its box: with one colour or with words the toolkit
// knows, or in a way only the server can tell (text, lines, arcs).
enum class FrameInk { solid, words, unknown };

// One drawing of the frame into its window; box is clipped to nothing, as drawn.
struct FrameOp {
  DrawBox box;
  FrameInk ink;
  uint32_t colour;  // the pixel of a solid box
  size_t words;     // where the words of a words box start in FrameRecord::words, row by row
};

// The frame being drawn: open from the clear_window that began it, which filled the window
// with its background, until something the record does not follow touches the window (an
// Expose, a new size, a presentation of the back buffer). Every op lies within drawn.
struct FrameRecord {
  Display* display = nullptr;
  Window window = 0;
  bool open = false;
  uint32_t background = 0;
  DrawBox drawn = {0, 0, 0, 0};
  std::vector<FrameOp> ops;
  std::vector<uint32_t> words;
};

// The process-wide record of the frame being drawn.
FrameRecord& frame_record();
// Takes down an op of the frame when drawable is the open frame's window; a words box
// takes its pixels from words, rows stride words apart.
void frame_op(Display* display, Drawable drawable, const DrawBox& box, FrameInk ink,
              uint32_t colour = 0, const uint32_t* words = nullptr, size_t stride = 0);
// True when the open frame's record tells what drawable shows: it is the frame's window,
// and the diagnostic switch does not ask for the server's pixels.
bool frame_knows(Display* display, Drawable drawable);
// Writes what the frame's record says the window shows in box (which lies in the window)
// to out, rows stride words apart, and returns the box around the pixels it cannot tell,
// which only the server knows; empty when it knows them all.
DrawBox frame_pixels(const DrawBox& box, uint32_t* out, size_t stride);
// The toolkit's drawing calls: the Xlib call of the same name, and its op taken down in
// the frame record. A fill is solid when the GC copies its foreground with every plane,
// which is how the toolkit uses its GC; text is known by its font's ink box.
void fill_rect(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
               unsigned height);
void fill_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);
void draw_rect(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
               unsigned height);
void draw_arc(Display* display, Drawable drawable, GC gc, int x, int y, unsigned width,
              unsigned height, int angle1, int angle2);
void draw_line(Display* display, Drawable drawable, GC gc, int x1, int y1, int x2, int y2);
void draw_text(Display* display, Drawable drawable, GC gc, const XFontStruct* font, int x, int y,
               const char* text, int length);
// The box of drawable pixels that XPutImage of width x height at (x, y) writes.
inline DrawBox image_box(int x, int y, int width, int height) {
  return {x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height};
}

// The background pixel of a noted window; false for any other drawable.
bool window_background(Display* display, Drawable drawable, unsigned long& pixel);

// -- What the toolkit holds on a display's server --

// Records of type T (with a Display* display field), one per display, each dropped when its
// display closes: the server frees what they name with the connection, and a later
// connection may hand the same ids out again. Number tells the toolkit's close entries
// apart (see on_display_close). The list is never destroyed, so that nothing is released
// while the process ends.
template <typename T, int Number>
struct PerDisplay {
  static std::vector<T>& list() {
    static auto* records = new std::vector<T>();
    return *records;
  }
  static int forget(XExtData* entry) {
    const Display* display = reinterpret_cast<Display*>(entry->private_data);
    std::vector<T>& l = list();
    l.erase(std::remove_if(l.begin(), l.end(), [&](const T& t) { return t.display == display; }),
            l.end());
    return 0;
  }
  // The display's record; with make, a new one when there is none. Null when there is none
  // and none is made, or the display's closing cannot be followed.
  static T* of(Display* display, bool make) {
    for (T& t : list()) {
      if (t.display == display) return &t;
    }
    if (!make || !on_display_close(display, Number, forget)) return nullptr;
    list().push_back(T{});
    list().back().display = display;
    return &list().back();
  }
};

// -- Frames drawn off screen (offscreen.cpp) --

// The display's GC of the toolkit's own, on the root at the default depth, that asks for
// no GraphicsExpose or NoExpose events; null when it cannot be had.
GC quiet_gc(Display* display);
// Begins a frame of a noted window off screen: its pixmap of the window's size (made anew
// when the size changed) filled with the window's background. False when the window is not
// drawn off screen (not noted, not of the screen's depth, or the diagnostic switch on); the
// frame is then drawn into the window itself.
bool offscreen_begin(Display* display, Window window);
// Where drawing meant for drawable goes: the frame pixmap while a frame of that window is
// drawn off screen, else drawable itself.
Drawable frame_target(Display* display, Drawable drawable);
// The frame pixmap of window when it holds the frame last put on the window whole (see
// frame_show); 0 otherwise.
Pixmap offscreen_shown(Display* display, Window window);
// True when pixmap is the display's frame pixmap, which the off-screen frames own.
bool offscreen_owns(Display* display, Pixmap pixmap);
// The back buffer is pixmap, and a frame is being drawn into it: not whole until shown.
void retained_redrawing(Pixmap pixmap);
// pixmap is about to be freed: a back buffer that is pixmap is gone.
void retained_forget(Pixmap pixmap);

}  // namespace xf
