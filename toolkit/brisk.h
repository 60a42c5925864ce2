// Brisk, the widget toolkit: the one public header of the toolkit layer.
// Programs include this and nothing else of toolkit/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// An RGB colour, each channel 0..255.
struct Srgb {
  int32_t r;
  int32_t g;
  int32_t b;
};

// ---- Themes (theme.cpp) ----

// One palette slot: red, green, blue bytes, packed.
struct BkRgb8 {
  unsigned char r;
  unsigned char g;
  unsigned char b;
};

// A constant colour theme: key, display name, description, dark flag and 18 palette slots.
struct BkTheme {
  const char* name;
  const char* title;
  const char* description;
  bool dark;
  BkRgb8 window_bg;
  BkRgb8 text_fg;
  BkRgb8 surface_bg;
  BkRgb8 accent;
  BkRgb8 selection_bg;
  BkRgb8 outline;
  BkRgb8 muted_fg;
  BkRgb8 success;
  BkRgb8 warning;
  BkRgb8 danger;
  BkRgb8 blue;
  BkRgb8 green;
  BkRgb8 yellow;
  BkRgb8 red;
  BkRgb8 purple;
  BkRgb8 cyan;
  BkRgb8 orange;
  BkRgb8 extra;
};

constexpr int kBkThemeCount = 12;
extern const BkTheme kBkThemes[kBkThemeCount];

// The process-wide active theme; null until the option parser chooses one.
const BkTheme*& bk_theme_active_ref();

// The theme whose key equals name exactly, or null.
const BkTheme* bk_theme_find(const std::string& name);

// Writes the theme list ("Available themes ...") to out.
void bk_theme_list(FILE* out);

// The renderer's design parameters; defaults keep rounded drawing off.
struct Design {
  bool rounded = false;
  double radius_scale_large = 1.1;
  double radius_scale_small = 0.5;
  double pad_scale = 0.9;
  int32_t base_radius = 16;
  int32_t card_border_width = 1;
  int32_t shadow_offset_y = 6;
  int32_t shadow_blur = 16;
  double shadow_strength = 0.45;
  double lighten = 0.07;
  double darken = 0.05;
  Srgb window_bg = {13, 17, 23};
};

// Derives Design from the theme (no-op for null, or when BRISK_ROUNDED is "0" or "off").
void bk_apply_design(const BkTheme* theme);

namespace xf {
// The process-wide design record, written only by bk_apply_design.
Design& design_ref();
// Render mode: 0 immediate, 1 dirty, 2 retained; first use reads BRISK_RENDER_MODE.
int& render_mode_state();
// Set by --prerender, the same as --render-mode prerender: retained; the first frame fills
// the caches, since it draws every control, so nothing that draws reads this.
bool& prerender_state();
}  // namespace xf

// ---- Common options (options.cpp) ----

struct BkOptions {
  const BkTheme* theme = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool fullscreen = false;
  std::string screenshot;
  int32_t verbosity = 0;
  std::string logging;
  double interval = 5.0;
  std::string render_mode;
  bool prerender = false;
  std::vector<std::string> rest;
};

extern BkOptions g_opts;

// Parses the common options into opts. Returns 0 to go on, 1 when help, version or the
// theme list was printed (exit 0), 2 when an error was printed (exit 2).
int bk_options_parse(int argc, char** argv, const char* name, const char* version,
                     const char* app_usage, const std::vector<std::string>& app_options,
                     const std::vector<std::string>& log_columns, BkOptions& opts);

// Lines a program adds at the end of its usage text, after the common options (empty by
// default); set before bk_options_parse.
std::string& bk_usage_more();

// The help text for the common options and the program's usage line.
std::string bk_options_usage(const char* name, const char* app_usage,
                             const std::vector<std::string>& log_columns);

// ---- Text for a terminal (text.cpp, display_width.cpp) ----

// The length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte
// at p starts none.
size_t bk_utf8_length(const unsigned char* p, size_t n);

// The columns a terminal shows text in: 2 for an East Asian wide or fullwidth character,
// 0 for a combining mark, an invisible format character or a conjoining Hangul vowel or
// final consonant, 1 for any other character and for each byte that is not part of
// well-formed UTF-8.
int bk_display_width(std::string_view text);

// The text with every control byte (below 0x20, 0x7f, and the C1 controls U+0080 to
// U+009F, as UTF-8 or as stray bytes) written as a backslash and three octal digits, as
// the mount list writes a blank; everything else as it is.
std::string bk_escape_controls(std::string_view text);

// ---- Files by UTF-8 path (file.cpp) ----
// Paths are UTF-8 everywhere in the program; on Windows these reach the file by its UTF-16
// name. Bytes that are not UTF-8 are passed on as they are.

// std::fopen of path; null with errno set when it fails.
FILE* bk_fopen(const std::string& path, const char* mode);

// What bk_open_regular opens a file for; every stream is in binary mode.
enum class BkOpenFor {
  read,     // reading from the start ("rb"); the file must exist
  log,      // reading from the start and appending ("a+b"); created when missing
  replace,  // writing ("wb"); created when missing, emptied when there
};
// Opens path when it is a regular file, or creates it (log, replace) when it names
// nothing. Anything else (a directory, a FIFO, a device, a socket; on Windows also the
// reserved device names and \\.\ paths) is refused without being waited on: by its name
// or type before the open where these tell, by the opened file's type otherwise. Null with
// the reason in reason: the system's error text, that of EISDIR for a directory, "not a
// regular file" for the rest.
FILE* bk_open_regular(const std::string& path, BkOpenFor what, std::string& reason);
// True when Windows takes path for a device by its name alone: a last level that is AUX,
// CON, NUL, PRN, COM1-COM9, LPT1-LPT9, CONIN$ or CONOUT$ in any case, with or without an
// extension, in any folder, or a path under \\.\ (either separator). Text only, so it is
// the same on every platform; only Windows opens such a path as a device.
bool bk_is_windows_device_path(const std::string& path);
// Takes the lock that one file's openers share (flock, on Windows LockFileEx on a byte far
// past any data, so readers and writers without it are not held up); gives up after a
// second, as no opener holds it that long. True when it was taken.
bool bk_lock_file(FILE* file);
// Lets go of the lock taken by bk_lock_file.
void bk_unlock_file(FILE* file);
// True when path names a directory / a regular file.
bool bk_is_directory(const std::string& path);
bool bk_is_regular_file(const std::string& path);
// std::remove of path: 0 when the file is gone.
int bk_remove(const std::string& path);
// Creates every missing directory level of path's directory part; errors are ignored.
void bk_make_parent_dirs(const std::string& path);
#ifdef _WIN32
// The UTF-16 form of UTF-8 text; false for bytes that are not UTF-8.
bool bk_widen(const char* text, std::wstring& wide);
#endif

// ---- A file written whole (replace_file.cpp) ----

// Writes text to a new file beside path, flushed to disk, that then replaces path in one
// step; false with the system's reason in error when any step fails, in which case path is
// as it was and the new file is gone.
bool bk_replace_file(const std::string& path, const std::string& text, std::string& error);

// ---- CSV log (csv_log.cpp) ----

// Where the first line of a log ends for the comparison: the CSV logger strips its trailing
// CR and LF; the console runner's log ends it at its first CR or LF.
enum class BkLineEnd { trailing, first_cr_or_lf };

// Append-only CSV writer that refuses a file written with other columns. Rows end in the
// platform's line end (CR LF on Windows).
class BkCsvLogger {
 public:
  FILE* file = nullptr;
  std::string path;
  std::string app;
  std::vector<std::string> columns;
  BkLineEnd line_end = BkLineEnd::trailing;  // how open compares an existing first line
  bool closed = true;
  bool refused = false;  // the last open failed on another header: err is the refusal
  int write_error = 0;   // errno of the first row that could not be written; none since

  BkCsvLogger() = default;
  BkCsvLogger(const BkCsvLogger&) = delete;
  BkCsvLogger& operator=(const BkCsvLogger&) = delete;
  ~BkCsvLogger();

  // Ends a log still open, then opens log_path: missing directories made, only a regular file
  // or a new one (nothing that could block), its first line checked and the header written
  // into an empty file under the file's lock, so that of several processes starting one
  // new log only one writes it. False with the message in err.
  bool open(const std::string& log_path, const std::string& app_name,
            const std::vector<std::string>& cols, std::string& err);
  // Appends one row with the current UTC time; nothing when no file is open. A row that
  // cannot be written or flushed stops the log: standard error says
  // "APP: PATH: write error: REASON; rows are not being logged", once per path in a process.
  void log(const std::vector<std::string>& values, const char* event);
  // "timestamp,app,event" and the columns.
  std::string header() const;
  // Writes the "shutdown" row and closes the file; a second call does nothing.
  void close();
};

extern BkCsvLogger g_logger;
extern std::mutex g_log_mu;

// What an existing log's first line says about appending to it.
struct BkLogCheck {
  bool has_header = false;     // the first line is the header: append without a second one
  bool needs_newline = false;  // the header is there and the file ends inside a line
  int read_error = 0;          // errno of a failed read: the file is not known to be empty
  std::string refusal;         // not empty: the file holds other columns and stays untouched
};

// Reads the first line of a log opened for reading in binary mode (at most 4095 bytes, ended
// as line_end says) and compares it byte for byte with header; refusal names path. Reads
// in, does not close it.
BkLogCheck bk_check_log_header(FILE* in, const std::string& path, const std::string& header,
                               BkLineEnd line_end = BkLineEnd::trailing);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string bk_utc_timestamp();

// ---- Drawing core: styles, render caches, shapes and cards, PNG ----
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

}  // namespace xf

// -- Rounded shapes and cards (shapes.cpp, card*.cpp) --

// The complete description of one card; also the key of the card cache.
struct CardSpec {
  int width = 0;
  int height = 0;
  int radius = 0;
  int border_width = 0;
  int shadow_offset_y = 0;
  int shadow_blur = 0;
  double shadow_alpha = 0.0;
  Srgb top = {0, 0, 0};
  Srgb bottom = {0, 0, 0};
  Srgb border = {0, 0, 0};
  Srgb backdrop = {0, 0, 0};
};

// Two specs are the same card when every field is equal.
bool operator==(const CardSpec& a, const CardSpec& b);
inline bool operator!=(const CardSpec& a, const CardSpec& b) { return !(a == b); }

namespace xf {

// A card cache key holds exactly the fields of the card description.
using CardKey = CardSpec;

// FNV-1a style fold of the eleven key values.
struct CardKeyHash {
  size_t operator()(const CardKey& key) const;
};

// A box of raster pixels: [left, right) x [top, bottom).
struct CardBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A rendered alpha raster: the card plus a margin of pad pixels on every side.
struct CachedCard {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, straight alpha, row-major
  int width = 0;
  int height = 0;
  int pad = 0;
  // The raster's pixels with any alpha lie in [lit_left, lit_right) x [lit_top, lit_bottom);
  // the rest leaves the destination as it is and is neither read nor written.
  int lit_left = 0;
  int lit_top = 0;
  int lit_right = 0;
  int lit_bottom = 0;
  // The lit box cut once, when the card is cached, into boxes that do not overlap: in a
  // fill box every row is one opaque colour, drawn without looking at the destination;
  // the read boxes hold everything else, which is read back and blended.
  std::vector<CardBox> fills;
  std::vector<CardBox> reads;
};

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

// Gradient top: each channel moved towards white by Design's lighten.
Srgb lighten(Srgb c);
// Gradient bottom: each channel moved towards black by Design's darken.
Srgb darken(Srgb c);
// The frame colour of a shell whose style is not polished: each channel less 22 %.
Srgb tint22(Srgb c);

// The raster margin of a card: |shadow offset| + blur + 2 with a shadow, else 2.
int card_pad(const CardSpec& spec);
// The card as 0xAARRGGBB over transparency; out_* receive the raster size (margin
// included). Empty, with sizes 0, when the raster would not fit in memory.
std::vector<uint32_t> render_card_rgba(const CardSpec& spec, int& out_width, int& out_height);
// The card composited onto spec.backdrop as opaque 0x00RRGGBB; sizes as above.
std::vector<uint32_t> render_card(const CardSpec& spec, int& out_width, int& out_height);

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

// -- Screenshot (png.cpp) --

// Writes width x height RGB bytes (rows top to bottom) as a PNG with stored zlib blocks,
// creating missing directories, into a regular file or a new one (anything else is refused
// without waiting on it); false with the reason in error, and no file left behind.
bool bk_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& pixels, std::string& error);
// Captures the window (its current size, else width x height) and writes it as a PNG: from
// the render mode's back buffer when it holds the window's last full redraw, else from the
// screen, retrying an all-black capture twice. False with the reason in error.
bool bk_screenshot_window(Display* display, Window window, int32_t width, int32_t height,
                          const std::string& path, std::string& error);

// ---- Controls and the sampler, in headers of their own ----
#include "toolkit/sampler.h"
#include "toolkit/widgets/widgets.h"
