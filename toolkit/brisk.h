// Brisk, the widget toolkit: the public header of the toolkit layer for programs that draw,
// which include this and nothing else of toolkit/. What needs no X library is declared in
// toolkit/core/core.h and card_raster.h, which this includes and which a program that never
// draws includes instead.
#pragma once

#include "toolkit/core/card_raster.h"
#include "toolkit/core/core.h"

// ---- Drawing: styles, render caches, shapes and cards, screenshots ----
// Everything below draws through toolkit/xport.h, the toolkit's only way to the window system.

#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "toolkit/xport.h"

// -- Styles (style.cpp) --

// A named widget style: four colours with their display pixels, shape settings and font.
struct SStyle {
  uint32_t bg_pixel = 0;
  uint32_t active_pixel = 0;
  uint32_t border_pixel = 0;
  uint32_t fg_pixel = 0;
  Srgb bg = {0, 0, 0};
  Srgb active_bg = {0, 0, 0};
  Srgb border = {0, 0, 0};
  Srgb fg = {0, 0, 0};
  bool polished = false;
  int32_t radius = 0;
  int32_t line_width = 1;
  XFontStruct* font = nullptr;  // held by the font cache, never freed by a style
  std::string name;
};

// The registry of named styles; widgets resolve their style name at every draw.
class SStyle_Manager {
 public:
  std::vector<SStyle> items;
  Display* display = nullptr;
  Window window = 0;
  int32_t screen = 0;
  GC gc = nullptr;
  int32_t default_index = 0;

  // Appends a polished style with pixels and font from the caches; when neither the font
  // nor "fixed" nor "helvetica" loads, prints "Failed to load any font ..." and adds nothing.
  void add_style_ex(std::string name, Srgb bg, Srgb active_bg, Srgb border, Srgb fg, int32_t radius,
                    int32_t line_width, const std::string& font_name);
  // A copy of the first style called name; otherwise of the fallback style at default_index
  // (reset to 0 when out of range), or the empty style when nothing is registered.
  SStyle resolve(const std::string& name);
};

// -- Render modes' back buffer and the caches (retained.cpp, render_cache.cpp) --

namespace xf {

// The back buffer that answers Expose events in the dirty and retained modes.
struct RetainedScene {
  Pixmap back = 0;
  int width = 0;
  int height = 0;
  bool valid = false;
  bool in_use = false;
  Window window = 0;
};

// The process-wide back buffer record.
RetainedScene& retained_scene();
// Repaints the exposed rectangle from the back buffer; false: the caller redraws everything.
bool retained_present(Display* display, Window window, int x, int y, int width, int height);
// Copies the window into the back buffer (the last step of a full redraw) when the mode
// keeps one and a presentation was asked for; makes a new buffer when the size changed.
void retained_capture(Display* display, Window window);
// Takes note of a GraphicsExpose event: when it names the back buffer, the last capture
// met a part of the window that was covered and had nothing to copy, so the buffer is not
// presented until the next capture and the next Expose redraws instead.
void retained_graphics_expose(Drawable drawable);

// Cache switch: -1 undecided, 0 caches on, 1 off ("1" or "on" in BRISK_NO_CACHE).
// Assigning -1 makes the next cache call decide again.
int& no_cache();

using FontCache = std::map<std::pair<Display*, std::string>, XFontStruct*>;
using TextWidthCache = std::unordered_map<std::string, int>;
using ColorCache = std::map<std::tuple<Display*, int, uint32_t>, unsigned long>;

// Loaded fonts by display and name; fonts stay loaded until the display closes.
FontCache& font_cache();
// Text widths by text_width_key; emptied wholesale when an insertion finds it over 8192.
TextWidthCache& text_width_cache();
// Allocated pixels by display, screen and 0xRRGGBB.
ColorCache& color_cache();

// The text-width key: the font id in decimal, one zero byte, then the text's bytes.
std::string text_width_key(Font fid, const std::string& text);

// The font called name, loaded once per display; null for an empty or unknown name.
XFontStruct* load_font_cached(Display* display, const std::string& name);
// Width of text in font in pixels; 8 pixels a byte without a font.
int text_width_cached(XFontStruct* font, const std::string& text);
// The pixel of (r, g, b) (low bytes used); the screen's black pixel when allocation fails.
unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b);
// The pixel of (r, g, b) (low bytes used) in the screen's default colormap, past the cache:
// worked out on a TrueColor visual that keeps the colour's bytes as they are, allocated by
// the server on any other. False when the allocation fails.
bool alloc_color(Display* display, int screen, int r, int g, int b, unsigned long& pixel);

// Takes note of a window the program made on root, unmapped, with the size, depth and
// background pixel it was made with, so that the toolkit need not ask the server for them.
void note_window(Display* display, Window window, Window root, int width, int height,
                 unsigned depth, unsigned long background);
// Clears a noted window to its background and begins the record of a new frame: the
// toolkit then knows what the frame drew where, and the capture copies only that.
void clear_window(Display* display, Window window);
// Puts the frame begun by clear_window on the window in one copy, when it was drawn off
// screen (the toolkit's drawing goes to a pixmap of the window's size between the two);
// nothing otherwise. The frame's last step before its flush.
void frame_show(Display* display, Window window);
// Clears the area to the window's background, as part of the frame.
void clear_area(Display* display, Window window, int x, int y, unsigned width, unsigned height);
// Follows a noted window through its ConfigureNotify, MapNotify, UnmapNotify, Expose and
// DestroyNotify events (the window selects StructureNotifyMask); the event loop hands
// every event here before it acts on it.
void note_event(const XEvent& event);

// Lookup counters of the three caches.
int& font_cache_hits();
int& font_cache_misses();
int& text_cache_hits();
int& text_cache_misses();
int& color_cache_hits();
int& color_cache_misses();

// -- Rounded shapes and cards (shapes.cpp, card*.cpp) --

using CardCache = std::unordered_map<CardKey, CachedCard, CardKeyHash>;

// The card cache (always on); emptied when an insertion finds more than 1024 entries.
CardCache& card_cache();
// Lookup counters of the card cache.
int& cache_hits();
int& cache_misses();

// The rectangle the last fill_rounded_rect was asked for, and whether it became a card.
struct RoundedFill {
  bool drawn = false;
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// Written by every fill_rounded_rect, cleared by the next draw_rounded_outline.
RoundedFill& rounded_fill_rect();
// True when the last draw_shell produced a card; the caller clears it.
bool& shell_rounded_flag();

// Rounded drawing is on: Design's rounded set and BRISK_ROUNDED neither "0" nor "off".
bool rounding_active();
// ascent + descent of font, 0 without a font.
int font_height(const XFontStruct* font);
// The corner radius for a control of width x height; least is the smallest wanted radius.
int radius_for(int width, int height, int least);
// True when (px, py) lies in the box (far edges included) and inside its rounded corners.
bool rounded_contains(int px, int py, int x0, int y0, int x1, int y1, int radius);

// Blends a shaded card for the box (x0, y0)-(x1, y1) over what the drawable shows. False
// when the caller must draw the plain fallback: a side of 2 pixels or less, no 24-bit
// TrueColor display, a drawable that went away, or an image that cannot be made. True
// without drawing when the card lies wholly outside the drawable. backdrop may be null.
bool draw_card(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1,
               int radius, Srgb top, Srgb bottom, Srgb border, double shadow, const Srgb* backdrop);

// Fills the box as a card while rounding is active and the style is polished, else with
// the style's arc corners or square; records the box in rounded_fill_rect().
void fill_rounded_rect(Display* display, Drawable drawable, GC gc, const SStyle& style, int x0,
                       int y0, int x1, int y1);
// Frames the box with the style's border pixel and line width; skipped when the same box
// was just filled as a card and the line width is 0 or 1.
void draw_rounded_outline(Display* display, Drawable drawable, GC gc, const SStyle& style, int x0,
                          int y0, int x1, int y1);
// A button body: a card with a full shadow, or the rounded fill and outline.
void draw_polished_control(Display* display, Drawable drawable, GC gc, const SStyle& style, int x0,
                           int y0, int x1, int y1);
// A check box square: a card of fill while rounding is active and as_card is set (then
// shell_rounded_flag() is set), else a plain rectangle in the GC's current foreground.
void draw_shell(Display* display, Drawable drawable, GC gc, const SStyle& style, Srgb fill,
                bool as_card, double shadow, int x0, int y0, int x1, int y1, bool style_for_white);
// text shortened from the end, with "..." when that fits, to at most max_width pixels.
std::string fit_text(const SStyle& style, const std::string& text, int max_width);

}  // namespace xf

// -- Screenshot (screenshot.cpp; the PNG writer is in core/png.cpp) --

// Captures the window (its current size, else width x height) and writes it as a PNG: from
// the render mode's back buffer when it holds the window's last full redraw, else from the
// screen, retrying an all-black capture twice. False with the reason in error.
bool bk_screenshot_window(Display* display, Window window, int32_t width, int32_t height,
                          const std::string& path, std::string& error);

// ---- Controls and the sampler, in headers of their own ----
#include "toolkit/sampler.h"
#include "toolkit/widgets/widgets.h"
