// What the toolkit keeps so as not to ask the X server again: the font, text-width and
// colour caches and their one switch, colours worked out where the screen allows, and the
// program's windows as their creation and events describe them.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// Past this many entries the next insertion empties the text-width cache.
constexpr size_t kTextWidthLimit = 8192;
// Keys hold whole texts, so a count alone does not bound the memory: an entry that is typed
// into measures every prefix of a growing text. The table is flushed at this many key bytes
// too.
constexpr size_t kTextWidthByteLimit = size_t{1} << 20;

// Key bytes inserted since the table was last flushed.
size_t& text_width_bytes() {
  static size_t n = 0;
  return n;
}

}  // namespace

int& xf::no_cache() {
  static int state = -1;
  return state;
}

bool xf::caches_off() {
  int& state = no_cache();
  if (state < 0) {
    const char* v = std::getenv("BRISK_NO_CACHE");
    state = (v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "on") == 0)) ? 1 : 0;
  }
  return state == 1;
}

xf::FontCache& xf::font_cache() {
  static FontCache cache;
  return cache;
}

xf::TextWidthCache& xf::text_width_cache() {
  static TextWidthCache cache;
  return cache;
}

xf::ColorCache& xf::color_cache() {
  static ColorCache cache;
  return cache;
}

int& xf::font_cache_hits() {
  static int n = 0;
  return n;
}
int& xf::font_cache_misses() {
  static int n = 0;
  return n;
}
int& xf::text_cache_hits() {
  static int n = 0;
  return n;
}
int& xf::text_cache_misses() {
  static int n = 0;
  return n;
}
int& xf::color_cache_hits() {
  static int n = 0;
  return n;
}
int& xf::color_cache_misses() {
  static int n = 0;
  return n;
}

namespace {

// Writes the text-width key of fid and text into key, reusing its storage.
void build_text_width_key(std::string& key, Font fid, const std::string& text) {
  char digits[24];
  const std::to_chars_result r =
      std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(fid));
  key.assign(digits, r.ptr);
  // The zero byte ends the id, so no text can make two fonts' keys meet.
  key += '\0';
  key += text;
}

}  // namespace

std::string xf::text_width_key(Font fid, const std::string& text) {
  std::string key;
  build_text_width_key(key, fid, text);
  return key;
}

XFontStruct* xf::load_font_cached(Display* display, const std::string& name) {
  if (name.empty()) return nullptr;
  const bool cached = !caches_off();
  if (cached) {
    auto it = font_cache().find({display, name});
    if (it != font_cache().end()) {
      ++font_cache_hits();
      return it->second;
    }
  }
  ++font_cache_misses();
  XFontStruct* font = XLoadQueryFont(display, name.c_str());
  // A font that failed is not remembered, so a later call tries again.
  if (font != nullptr && cached) font_cache()[{display, name}] = font;
  return font;
}

int xf::text_width_cached(XFontStruct* font, const std::string& text) {
  if (font == nullptr) return 8 * static_cast<int>(text.size());
  if (caches_off()) return XTextWidth(font, text.data(), static_cast<int>(text.size()));
  // One key buffer for every lookup of the thread: a new string each time would cost more
  // than the lookup itself.
  thread_local std::string key;
  build_text_width_key(key, font->fid, text);
  TextWidthCache& cache = text_width_cache();
  if (cache.empty()) text_width_bytes() = 0;
  auto it = cache.find(key);
  if (it != cache.end()) {
    ++text_cache_hits();
    return it->second;
  }
  ++text_cache_misses();
  int width = XTextWidth(font, text.data(), static_cast<int>(text.size()));
  // A wholesale flush bounds the table without tracking which entries are old.
  if (cache.size() > kTextWidthLimit || text_width_bytes() + key.size() > kTextWidthByteLimit) {
    cache.clear();
    text_width_bytes() = 0;
  }
  text_width_bytes() += key.size();
  cache.emplace(key, width);
  return width;
}

bool xf::server_asked() {
  int& state = ask_server();
  if (state < 0) {
    const char* v = std::getenv("BRISK_ASK_SERVER");
    state = v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
  }
  return state == 1;
}

int& xf::ask_server() {
  static int state = -1;
  return state;
}

bool xf::alloc_color(Display* display, int screen, int r, int g, int b, unsigned long& pixel) {
  // On a TrueColor screen with a byte a channel where the colour's bytes stand, the server
  // answers an 8-bit value times 257 with that value: the pixel is the colour's bytes.
  const Visual* visual = BKXDefaultVisual(display, screen);
  if (visual != nullptr && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
      visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF && !server_asked()) {
    pixel = static_cast<unsigned long>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
    return true;
  }
  XColor c;
  std::memset(&c, 0, sizeof c);
  // 16-bit channels: the 8-bit value times 257 maps 255 to full intensity.
  c.red = static_cast<unsigned short>((r & 255) * 257);
  c.green = static_cast<unsigned short>((g & 255) * 257);
  c.blue = static_cast<unsigned short>((b & 255) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, BKXDefaultColormap(display, screen), &c) == 0) return false;
  pixel = c.pixel;
  return true;
}

unsigned long xf::alloc_color_cached(Display* display, int screen, int r, int g, int b) {
  const uint32_t rgb = static_cast<uint32_t>((r & 255) << 16 | (g & 255) << 8 | (b & 255));
  const bool cached = !caches_off();
  const auto key = std::make_tuple(display, screen, rgb);
  if (cached) {
    auto it = color_cache().find(key);
    if (it != color_cache().end()) {
      ++color_cache_hits();
      return it->second;
    }
  }
  ++color_cache_misses();
  unsigned long pixel = 0;
  if (!alloc_color(display, screen, r, g, b, pixel)) return BKXBlackPixel(display, screen);
  if (cached) color_cache()[key] = pixel;
  return pixel;
}

namespace {

// A window noted by note_window, as its events left it.
struct KnownWindow {
  Display* display = nullptr;
  Window window = 0;
  xf::DrawableInfo info;
  unsigned long background = 0;
};

// The number of the entry that tells a display's closing to the known windows.
constexpr int kKnownEntryNumber = -2;

// Never destroyed, so that nothing is released while the process ends.
std::vector<KnownWindow>& known_windows() {
  static auto* list = new std::vector<KnownWindow>();
  return *list;
}

// Called by XCloseDisplay: the display's window ids may be handed out again by the next
// connection.
int forget_windows(XExtData* entry) {
  const Display* display = reinterpret_cast<Display*>(entry->private_data);
  std::vector<KnownWindow>& list = known_windows();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const KnownWindow& k) { return k.display == display; }),
             list.end());
  return 0;
}

KnownWindow* known_window(const Display* display, Drawable drawable) {
  for (KnownWindow& k : known_windows()) {
    if (k.display == display && k.window == drawable) return &k;
  }
  return nullptr;
}

}  // namespace

bool xf::on_display_close(Display* display, int number, int (*forget)(XExtData* entry)) {
  XEDataObject object;
  object.display = display;
  XExtData** head = XEHeadOfExtensionList(object);
  if (head == nullptr) return false;
  auto* entry = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
  if (entry == nullptr) return false;
  entry->number = number;
  entry->free_private = forget;
  entry->private_data = reinterpret_cast<XPointer>(display);
  XAddToExtensionList(head, entry);
  return true;
}

void xf::note_window(Display* display, Window window, Window root, int width, int height,
                     unsigned depth, unsigned long background) {
  std::vector<KnownWindow>& list = known_windows();
  const bool first_of_display = std::none_of(
      list.begin(), list.end(), [&](const KnownWindow& k) { return k.display == display; });
  // Without word of the display's closing, a later connection's window of the same id would
  // be taken for this one: such a window is asked about instead.
  if (first_of_display && !on_display_close(display, kKnownEntryNumber, forget_windows)) return;
  KnownWindow* k = known_window(display, window);
  if (k == nullptr) {
    list.push_back(KnownWindow{});
    k = &list.back();
  }
  k->display = display;
  k->window = window;
  k->info = DrawableInfo{root, width, height, depth, false};
  k->background = background;
}

bool xf::window_background(Display* display, Drawable drawable, unsigned long& pixel) {
  const KnownWindow* k = known_window(display, drawable);
  if (k == nullptr) return false;
  pixel = k->background;
  return true;
}

void xf::note_event(const XEvent& event) {
  // The window that a ConfigureNotify, MapNotify, UnmapNotify or DestroyNotify is about is
  // the second window of the events' common start, which XConfigureEvent names window (the
  // first, xany.window, is the window it was reported to).
  const Window about = event.xconfigure.window;
  // A window exposed, resized or unmapped may no longer show what its frame drew.
  FrameRecord& frame = frame_record();
  if (frame.display == event.xany.display &&
      ((event.type == Expose && frame.window == event.xexpose.window) ||
       ((event.type == ConfigureNotify || event.type == UnmapNotify) && frame.window == about))) {
    frame.open = false;
  }
  KnownWindow* k = nullptr;
  switch (event.type) {
    case ConfigureNotify:
      k = known_window(event.xany.display, about);
      if (k != nullptr) {
        k->info.width = event.xconfigure.width;
        k->info.height = event.xconfigure.height;
      }
      break;
    case MapNotify:
      k = known_window(event.xany.display, about);
      if (k != nullptr) k->info.viewable = true;
      break;
    case Expose:
      // Only a window that can be seen is exposed; a layer without MapNotify says so here.
      k = known_window(event.xany.display, event.xexpose.window);
      if (k != nullptr) k->info.viewable = true;
      break;
    case UnmapNotify:
      k = known_window(event.xany.display, about);
      if (k != nullptr) k->info.viewable = false;
      break;
    case DestroyNotify: {
      std::vector<KnownWindow>& list = known_windows();
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const KnownWindow& w) {
                                  return w.display == event.xany.display && w.window == about;
                                }),
                 list.end());
      break;
    }
    default:
      break;
  }
}

bool xf::drawable_info(Display* display, Drawable drawable, bool window, DrawableInfo& info) {
  if (!server_asked()) {
    if (const KnownWindow* k = known_window(display, drawable)) {
      info = k->info;
      return true;
    }
  }
  bk_x_trap_begin(display);
  Status got = 0;
  if (window) {
    XWindowAttributes wa;
    got = XGetWindowAttributes(display, drawable, &wa);
    if (got != 0) {
      info = DrawableInfo{wa.root, wa.width, wa.height, static_cast<unsigned>(wa.depth),
                          wa.map_state == IsViewable};
    }
  } else {
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    got = XGetGeometry(display, drawable, &info.root, &x, &y, &width, &height, &border, &depth);
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.depth = depth;
    info.viewable = false;
  }
  const bool failed = bk_x_trap_end(display);
  return got != 0 && !failed;
}
