// Drawing shaded cards: the card cache, and the draw that reads the destination back,
// blends the cached raster over it and writes the result, filling the opaque interior.
// The raster itself is card_raster.cpp's, the plan of what is read card_plan.cpp's.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// More entries than this and the next insertion empties the card cache.
constexpr size_t kCardCacheLimit = 1024;

// Puts 0x00RRGGBB words (row-major, w x h) at (dx, dy) through a ZPixmap image of the
// default depth. False when X cannot make an image in that layout.
bool put_words(Display* display, Drawable drawable, GC gc, uint32_t* words, int w, int h, int dx,
               int dy) {
  const int screen = BKXDefaultScreen(display);
  XImage* image = XCreateImage(display, BKXDefaultVisual(display, screen),
                               static_cast<unsigned>(BKXDefaultDepth(display, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(words), static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 32, 0);
  if (image == nullptr) return false;
  // The words are stored little-endian, as both targets' images expect.
  image->byte_order = LSBFirst;
  bool ok = image->bits_per_pixel == 32 && image->bytes_per_line == w * 4;
  if (ok) {
    XPutImage(display, xf::frame_target(display, drawable), gc, image, 0, 0, dx, dy,
              static_cast<unsigned>(w), static_cast<unsigned>(h));
    xf::frame_op(display, drawable, xf::image_box(dx, dy, w, h), xf::FrameInk::words, 0, words,
                 static_cast<size_t>(w));
  }
  // The buffer is ours; XDestroyImage must not free it.
  image->data = nullptr;
  XDestroyImage(image);
  return ok;
}

// Reads one area of the drawable (all planes) inside an error trap; null when it cannot.
XImage* read_area(Display* display, Drawable drawable, const xf::DrawBox& area) {
  bk_x_trap_begin(display);
  XImage* image =
      XGetImage(display, xf::frame_target(display, drawable), static_cast<int>(area.left),
                static_cast<int>(area.top), static_cast<unsigned>(area.width()),
                static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
  if (bk_x_trap_end(display) && image != nullptr) {
    XDestroyImage(image);
    image = nullptr;
  }
  return image;
}

// Reads the composite's area of the drawable and blends the card over it; false when it
// cannot be read.
bool blend_band(Display* display, Drawable drawable, const xf::CardRead& c) {
  XImage* dst = read_area(display, drawable, c.area);
  if (dst == nullptr) return false;
  xf::blend_from_image(c, dst, 0, 0);
  xf::keep_read_image(dst);
  return true;
}

// Scratch words for the composites, kept between draws: a card drawn in every frame would
// otherwise allocate and clear its whole area each time.
uint32_t* scratch_words(size_t n) {
  static std::vector<uint32_t> words;
  if (words.size() < n) words.resize(n);
  return words.data();
}

// Fills a box whose rows each hold one colour, one run of equal rows at a time, with the
// caller's GC (the caller gives its foreground back); without draw only the frame's record
// takes the runs down, for a box put otherwise.
void fill_rows(Display* display, Drawable drawable, GC gc, const xf::CachedCard& card, int64_t ox,
               int64_t oy, const xf::DrawBox& box, bool draw) {
  // The colour of drawable row y, taken from the card's pixel at the box's left edge.
  auto colour_of = [&](int64_t y) {
    return card.pixels[static_cast<size_t>(y - oy) * static_cast<size_t>(card.width) +
                       static_cast<size_t>(box.left - ox)] &
           0xFFFFFFu;
  };
  int64_t y = box.top;
  while (y < box.bottom) {
    const uint32_t colour = colour_of(y);
    int64_t end = y + 1;
    while (end < box.bottom && colour_of(end) == colour) ++end;
    if (draw) {
      XSetForeground(display, gc, colour);
      xf::fill_rect(display, drawable, gc, static_cast<int>(box.left), static_cast<int>(y),
                    static_cast<unsigned>(box.width()), static_cast<unsigned>(end - y));
    } else {
      xf::frame_op(display, drawable, xf::DrawBox{box.left, y, box.right, end}, xf::FrameInk::solid,
                   colour);
    }
    y = end;
  }
}

// One fill box of a card: in the raster and, clipped, in the drawable.
struct CardFill {
  xf::CardBox raster;
  xf::DrawBox area;
};

// Puts a card whose read boxes are blended: the fill boxes and the blended words, copied
// from pixmaps kept on the server where the drawable allows (so that a frame like the one
// before sends copies rather than images), else filled and put. False when an image cannot
// be made.
bool put_card(Display* display, Drawable drawable, GC gc, const CardSpec& spec,
              const xf::CachedCard& card, int64_t ox, int64_t oy, const xf::DrawableInfo& target,
              const std::vector<CardFill>& fills, const std::vector<xf::CardRead>& reads) {
  const int screen = BKXDefaultScreen(display);
  const bool keep = target.depth == static_cast<unsigned>(BKXDefaultDepth(display, screen)) &&
                    target.root == BKXRootWindow(display, screen);
  const Drawable to = xf::frame_target(display, drawable);
  if (!fills.empty()) {
    XGCValues saved;
    bool restore = false;
    for (const CardFill& f : fills) {
      const bool kept =
          keep && xf::put_card_fill(display, to, spec, card, f.raster, ox, oy, f.area);
      if (!kept && !restore) restore = XGetGCValues(display, gc, GCForeground, &saved) != 0;
      fill_rows(display, drawable, gc, card, ox, oy, f.area, !kept);
    }
    if (restore) XSetForeground(display, gc, saved.foreground);
  }
  for (const xf::CardRead& c : reads) {
    const xf::DrawBox& b = c.area;
    const int w = static_cast<int>(b.width()), h = static_cast<int>(b.height());
    const int x = static_cast<int>(b.left), y = static_cast<int>(b.top);
    if (keep && xf::put_kept(display, to, c.out, w, h, x, y)) {
      xf::frame_op(display, drawable, b, xf::FrameInk::words, 0, c.out, static_cast<size_t>(w));
      continue;
    }
    if (!put_words(display, drawable, gc, c.out, w, h, x, y)) return false;
  }
  return true;
}

// The cached raster of spec, rendered and planned on a miss; null when it cannot be had.
const xf::CachedCard* cached_card(const CardSpec& spec) {
  xf::CardCache& cache = xf::card_cache();
  auto it = cache.find(spec);
  if (it != cache.end()) {
    ++xf::cache_hits();
    return &it->second;
  }
  ++xf::cache_misses();
  xf::CachedCard card;
  card.pad = xf::card_pad(spec);
  card.pixels = xf::render_card_rgba(spec, card.width, card.height);
  if (card.pixels.empty()) return nullptr;
  xf::plan_card(card);
  if (cache.size() > kCardCacheLimit) cache.clear();
  return &cache.emplace(spec, std::move(card)).first->second;
}

// The card of width x height with the design's border and shadow; the radius is kept within
// half the shorter side, the backdrop is the window's where none is given.
CardSpec card_spec(int width, int height, int radius, Srgb top, Srgb bottom, Srgb border,
                   double shadow, const Srgb* backdrop) {
  const Design& d = xf::design_ref();
  CardSpec spec;
  spec.width = width;
  spec.height = height;
  spec.radius = std::max(0, std::min(radius, std::min(spec.width, spec.height) / 2));
  spec.border_width = d.card_border_width;
  spec.shadow_offset_y = d.shadow_offset_y;
  spec.shadow_blur = d.shadow_blur;
  spec.shadow_alpha = shadow * d.shadow_strength;
  spec.top = top;
  spec.bottom = bottom;
  spec.border = border;
  spec.backdrop = backdrop != nullptr ? *backdrop : d.window_bg;
  return spec;
}

// The card's read and fill boxes placed at (ox, oy) and clipped to area, each read box
// given its share of the scratch words.
void place_boxes(const xf::CachedCard& card, int64_t ox, int64_t oy, const xf::DrawBox& area,
                 std::vector<xf::CardRead>& reads, std::vector<CardFill>& fills) {
  reads.clear();
  fills.clear();
  size_t total = 0;
  for (const xf::CardBox& r : card.reads) {
    const xf::DrawBox b =
        xf::DrawBox{ox + r.left, oy + r.top, ox + r.right, oy + r.bottom}.intersect(area);
    if (b.empty()) continue;
    reads.push_back(xf::CardRead{&card, ox, oy, b, nullptr, static_cast<size_t>(b.width())});
    total += static_cast<size_t>(b.width()) * static_cast<size_t>(b.height());
  }
  for (const xf::CardBox& f : card.fills) {
    const xf::DrawBox b =
        xf::DrawBox{ox + f.left, oy + f.top, ox + f.right, oy + f.bottom}.intersect(area);
    if (!b.empty()) fills.push_back(CardFill{f, b});
  }
  uint32_t* words = scratch_words(total);
  for (xf::CardRead& c : reads) {
    c.out = words;
    words += static_cast<size_t>(c.area.width()) * static_cast<size_t>(c.area.height());
  }
}

// The parts of the read boxes that must be read back, in asks. In a frame whose record
// tells what lies under a read box, the card is blended over that; only the part of a box
// where the server drew what the record cannot tell (text, lines) is read back.
void plan_asks(Display* display, Drawable drawable, const xf::CachedCard& card, int64_t ox,
               int64_t oy, const std::vector<xf::CardRead>& reads,
               std::vector<xf::CardRead>& asks) {
  asks.clear();
  if (!xf::frame_knows(display, drawable)) {
    asks = reads;
    return;
  }
  static std::vector<uint32_t> under;
  for (const xf::CardRead& c : reads) {
    const size_t n = static_cast<size_t>(c.area.width());
    under.resize(n * static_cast<size_t>(c.area.height()));
    const xf::DrawBox unknown = xf::frame_pixels(c.area, under.data(), n);
    for (int64_t y = c.area.top; y < c.area.bottom; ++y) {
      const size_t row = static_cast<size_t>(y - c.area.top);
      const uint32_t* src = card.pixels.data() +
                            static_cast<size_t>(y - oy) * static_cast<size_t>(card.width) +
                            static_cast<size_t>(c.area.left - ox);
      // The words are the destination's bytes, least significant first, on both targets.
      xf::blend_row(src, reinterpret_cast<const unsigned char*>(under.data() + row * n),
                    c.out + row * c.stride, n);
    }
    if (unknown.empty()) continue;
    xf::CardRead ask = c;
    ask.area = unknown;
    ask.out = c.out + static_cast<size_t>(unknown.top - c.area.top) * c.stride +
              static_cast<size_t>(unknown.left - c.area.left);
    asks.push_back(ask);
  }
}

// Reads back and blends every ask: gathered in one request where there are several, else
// box by box; false when the drawable cannot be read.
bool read_asks(Display* display, Drawable drawable, const xf::DrawableInfo& target,
               std::vector<xf::CardRead>& asks) {
  bool read = asks.empty() || (asks.size() > 1 && xf::gather_reads(display, drawable, target.root,
                                                                   target.depth, asks));
  if (!read) {
    read = true;
    for (size_t i = 0; i < asks.size() && read; ++i) read = blend_band(display, drawable, asks[i]);
  }
  return read;
}

// Puts the card composited onto its assumed backdrop, reading nothing; false when it cannot
// be rendered.
bool put_opaque(Display* display, Drawable drawable, GC gc, const CardSpec& spec, int64_t ox,
                int64_t oy) {
  int ow = 0, oh = 0;
  std::vector<uint32_t> opaque = xf::render_card(spec, ow, oh);
  if (opaque.empty()) return false;
  put_words(display, drawable, gc, opaque.data(), ow, oh, static_cast<int>(ox),
            static_cast<int>(oy));
  return true;
}

}  // namespace

xf::CardCache& xf::card_cache() {
  static CardCache cache;
  return cache;
}

int& xf::cache_hits() {
  static int n = 0;
  return n;
}

int& xf::cache_misses() {
  static int n = 0;
  return n;
}

void xf::keep_read_image(XImage* image) {
  // Freeing the last large block at the top of the heap hands its pages back to the
  // system, and every draw would fault them in again.
  static XImage* kept = nullptr;
  if (kept != nullptr) XDestroyImage(kept);
  kept = image;
}

void xf::blend_from_image(const CardRead& read, XImage* image, int64_t image_x, int64_t image_y) {
  const DrawBox& area = read.area;
  const CachedCard& card = *read.card;
  // The rows of a 32-bit LSBFirst image are blended in place; any other layout is read
  // through XGetPixel.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  const size_t n = static_cast<size_t>(area.width());
  for (int64_t y = area.top; y < area.bottom; ++y) {
    const uint32_t* src = card.pixels.data() +
                          static_cast<size_t>(y - read.oy) * static_cast<size_t>(card.width) +
                          static_cast<size_t>(area.left - read.ox);
    uint32_t* out = read.out + static_cast<size_t>(y - area.top) * read.stride;
    const int row = static_cast<int>(y - area.top + image_y);
    if (direct) {
      const unsigned char* dst =
          reinterpret_cast<const unsigned char*>(image->data) +
          static_cast<size_t>(row) * static_cast<size_t>(image->bytes_per_line) +
          static_cast<size_t>(image_x) * 4;
      blend_row(src, dst, out, n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        out[i] = blend_over(src[i], image_pixel(image, static_cast<int>(i + image_x), row));
      }
    }
  }
}

bool xf::draw_card(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1,
                   int radius, Srgb top, Srgb bottom, Srgb border, double shadow,
                   const Srgb* backdrop) {
  const int64_t width = static_cast<int64_t>(x1) - x0;
  const int64_t height = static_cast<int64_t>(y1) - y0;
  if (width <= 2 || height <= 2 || width > kMaxRasterPixels || height > kMaxRasterPixels) {
    return false;
  }

  const int screen = BKXDefaultScreen(display);
  Visual* visual = BKXDefaultVisual(display, screen);
  if (visual == nullptr || visual->c_class != TrueColor || BKXDefaultDepth(display, screen) < 24) {
    return false;
  }

  const CardSpec spec = card_spec(static_cast<int>(width), static_cast<int>(height), radius, top,
                                  bottom, border, shadow, backdrop);

  // Rasters are large; running out of memory means the plain fallback, not a crash.
  try {
    const CachedCard* cached = cached_card(spec);
    if (cached == nullptr) return false;
    const CachedCard& card = *cached;

    DrawableInfo target;
    if (!drawable_info(display, drawable, false, target)) return false;

    const int64_t ox = static_cast<int64_t>(x0) - card.pad;
    const int64_t oy = static_cast<int64_t>(y0) - card.pad;
    const DrawBox area = {std::max<int64_t>(ox, 0), std::max<int64_t>(oy, 0),
                          std::min<int64_t>(target.width, ox + card.width),
                          std::min<int64_t>(target.height, oy + card.height)};
    if (area.empty()) return true;
    // Pixels without alpha keep the destination: only the lit part is read and written.
    const DrawBox lit =
        DrawBox{ox + card.lit_left, oy + card.lit_top, ox + card.lit_right, oy + card.lit_bottom}
            .intersect(area);
    if (lit.empty()) return true;

    // Only the pixels that are not opaque need the destination, and reading a drawable is
    // the slow part on a real server: the read boxes are read back, blended and written,
    // the fill boxes filled row colour by row colour. Everything is read before anything
    // is drawn.
    static std::vector<CardRead> reads;
    static std::vector<CardFill> fills;
    static std::vector<CardRead> asks;
    place_boxes(card, ox, oy, area, reads, fills);
    plan_asks(display, drawable, card, ox, oy, reads, asks);
    if (!read_asks(display, drawable, target, asks)) {
      // The area cannot be read (off screen, or a layer that cannot read it): put the card
      // composited onto its assumed backdrop instead.
      return put_opaque(display, drawable, gc, spec, ox, oy);
    }
    return put_card(display, drawable, gc, spec, card, ox, oy, target, fills, reads);
  } catch (const std::bad_alloc&) {
    return false;
  }
}
