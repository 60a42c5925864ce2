// Shaded cards: the rounded, gradient-filled, bordered and shadowed rectangle that
// controls are drawn as, rasterised in memory, cached, and blended over the drawable.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// More entries than this and the next insertion empties the card cache.
constexpr size_t kCardCacheLimit = 1024;

// A row's run of one opaque colour narrower than this is read with the rest of the row: the
// fill would cost more requests than the pixels it saves.
constexpr int kLeastFillRun = 16;

// What a group of rows with boxes of its own costs in requests, counted in pixels read.
constexpr int64_t kGroupCost = 1024;

// Groups of rows looked back over when the lit box is cut (bounds the work for huge cards).
constexpr size_t kGroupLookback = 64;

// Rows of the slabs that read boxes are cut into when they are gathered (see gather_reads).
constexpr int64_t kSlabRows = 8;

// Rasters are indexed with int; anything larger could not be drawn anyway.
constexpr int64_t kMaxRasterPixels = int64_t{1} << 28;

bool same_rgb(Srgb a, Srgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

uint64_t pack_rgb(Srgb c) {
  return static_cast<uint64_t>(static_cast<int64_t>(c.r) * 65536 + c.g * 256 + c.b);
}

int clamp_channel(long v) { return static_cast<int>(std::min(255L, std::max(0L, v))); }

uint32_t rgb_word(int r, int g, int b) {
  return static_cast<uint32_t>(clamp_channel(r)) << 16 |
         static_cast<uint32_t>(clamp_channel(g)) << 8 | static_cast<uint32_t>(clamp_channel(b));
}

// Signed distance from the pixel centre (x + 0.5, y + 0.5) to the outline of a rounded
// rectangle of width x height with corner radius r; negative inside.
double rounded_distance(int x, int y, int width, int height, int r) {
  const double hw = width / 2.0;
  const double hh = height / 2.0;
  const double qx = std::fabs(x + 0.5 - hw) - (hw - r);
  const double qy = std::fabs(y + 0.5 - hh) - (hh - r);
  const double ox = std::max(qx, 0.0);
  const double oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

double smoothstep01(double u) {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  return u * u * (3 - 2 * u);
}

// What every raster shares: the geometry and the per-pixel quantities of steps 2 to 6.
struct CardShade {
  const CardSpec& spec;
  int pad;

  // Gradient colour of card-local row y (rows above and below the card take the ends).
  Srgb row_colour(int y) const {
    double t = 0;
    if (spec.height >= 2) t = std::min(1.0, std::max(0.0, y / double(spec.height - 1)));
    return Srgb{static_cast<int32_t>(std::lround(spec.top.r + (spec.bottom.r - spec.top.r) * t)),
                static_cast<int32_t>(std::lround(spec.top.g + (spec.bottom.g - spec.top.g) * t)),
                static_cast<int32_t>(std::lround(spec.top.b + (spec.bottom.b - spec.top.b) * t))};
  }

  // Well inside the border band and away from the corners: plain row colour.
  bool interior(int x, int y) const {
    const int r = spec.radius;
    const int bw = spec.border_width;
    return r < x && x < spec.width - r - 1 && bw < y && y < spec.height - bw - 1 && bw < x &&
           x < spec.width - bw - 1;
  }

  double distance(int x, int y) const {
    return rounded_distance(x, y, spec.width, spec.height, spec.radius);
  }

  double shadow(int x, int y) const {
    if (!(spec.shadow_alpha > 0)) return 0;
    const double sd =
        rounded_distance(x, y - spec.shadow_offset_y, spec.width, spec.height, spec.radius);
    const double u = 0.5 - sd / std::max(spec.shadow_blur, 1);
    return spec.shadow_alpha * smoothstep01(u);
  }

  // The card colour at distance sd: the row colour blended into the border band.
  Srgb card_colour(Srgb row, double sd) const {
    const int bw = spec.border_width;
    if (bw > 0 && sd > -bw) {
      const double f = std::min(1.0, std::max(0.0, (sd + bw) / bw));
      row.r = static_cast<int32_t>(std::lround(row.r + (spec.border.r - row.r) * f));
      row.g = static_cast<int32_t>(std::lround(row.g + (spec.border.g - row.g) * f));
      row.b = static_cast<int32_t>(std::lround(row.b + (spec.border.b - row.b) * f));
    }
    return row;
  }
};

// Raster size with the margin, or false when it would not fit in memory.
bool raster_size(const CardSpec& spec, int pad, int& w, int& h) {
  const int64_t rw = static_cast<int64_t>(spec.width) + 2 * static_cast<int64_t>(pad);
  const int64_t rh = static_cast<int64_t>(spec.height) + 2 * static_cast<int64_t>(pad);
  if (rw <= 0 || rh <= 0 || rw > kMaxRasterPixels || rh > kMaxRasterPixels ||
      rw * rh > kMaxRasterPixels) {
    return false;
  }
  w = static_cast<int>(rw);
  h = static_cast<int>(rh);
  return true;
}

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
    XPutImage(display, drawable, gc, image, 0, 0, dx, dy, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
  }
  // The buffer is ours; XDestroyImage must not free it.
  image->data = nullptr;
  XDestroyImage(image);
  return ok;
}

// A rectangle of drawable pixels, left and top included, right and bottom excluded.
struct Box {
  int64_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
  Box intersect(const Box& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
  }
};

// The blended area being built: the cached raster placed at (ox, oy), the output words of
// area (rows stride words apart), and where area's first pixel lies in the read image.
struct Composite {
  const xf::CachedCard& card;
  int64_t ox, oy;
  Box area;
  uint32_t* out;
  size_t stride;
  int64_t image_x = 0, image_y = 0;

  const uint32_t* card_row(int64_t y, int64_t x) const {
    return card.pixels.data() + static_cast<size_t>(y - oy) * static_cast<size_t>(card.width) +
           static_cast<size_t>(x - ox);
  }
  uint32_t* out_row(int64_t y) { return out + static_cast<size_t>(y - area.top) * stride; }

  // Card over destination, straight alpha, integer division by 255. The destination rows
  // of a 32-bit LSBFirst image are read in place; any other layout through XGetPixel.
  void blend(XImage* dst) {
    const bool direct = dst->bits_per_pixel == 32 && dst->byte_order == LSBFirst;
    for (int64_t y = area.top; y < area.bottom; ++y) {
      const uint32_t* src = card_row(y, area.left);
      uint32_t* o = out_row(y);
      const int row = static_cast<int>(y - area.top + image_y);
      const int64_t n = area.width();
      if (direct) {
        const unsigned char* dst_row =
            reinterpret_cast<const unsigned char*>(dst->data) +
            static_cast<size_t>(row) * static_cast<size_t>(dst->bytes_per_line) +
            static_cast<size_t>(image_x) * 4;
        int64_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4) over4(src + i, dst_row + i * 4, o + i);
#endif
        for (; i < n; ++i) {
          uint32_t q;
          std::memcpy(&q, dst_row + static_cast<size_t>(i) * 4, 4);
          o[i] = over(src[i], q);
        }
      } else {
        for (int64_t i = 0; i < n; ++i) {
          o[i] = over(src[i], xf::image_pixel(dst, static_cast<int>(i + image_x), row));
        }
      }
    }
  }

  // p over q: each channel (p·a + q·(255 − a)) / 255, truncated, which gives p's colour at
  // a = 255 and q's at a = 0 without a branch. Red and blue are worked on together, one
  // 16-bit lane each; x / 255 is (x + 1 + (x >> 8)) >> 8 for every x up to 255 · 255.
  static uint32_t over(uint32_t p, uint32_t q) {
    const uint32_t a = p >> 24;
    const uint32_t na = 255 - a;
    uint32_t rb = (p & 0xFF00FFu) * a + (q & 0xFF00FFu) * na;
    uint32_t g = ((p >> 8) & 0xFFu) * a + ((q >> 8) & 0xFFu) * na;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1 + (g >> 8)) >> 8;
    return rb | g << 8;
  }

#if defined(__SSE2__)
  // over for four pixels at once, every channel in a 16-bit lane: the same arithmetic.
  static void over4(const uint32_t* p4, const unsigned char* q4, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p4));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q4));
    // Each pixel's alpha in all four lanes of its channels.
    const __m128i a32 = _mm_srli_epi32(p, 24);
    const __m128i a16 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i one = _mm_set1_epi16(1);
    auto half = [&](__m128i pc, __m128i qc, __m128i a) {
      const __m128i x =
          _mm_add_epi16(_mm_mullo_epi16(pc, a), _mm_mullo_epi16(qc, _mm_sub_epi16(full, a)));
      return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    const __m128i lo =
        half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero), _mm_unpacklo_epi32(a16, a16));
    const __m128i hi =
        half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi32(a16, a16));
    const __m128i rgb = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgb);
  }
#endif
};

// Keeps a read-back image until the next one has been read: freeing the last large block
// at the top of the heap hands its pages back to the system, and every draw would fault
// them in again.
void keep_image(XImage* image) {
  static XImage* kept = nullptr;
  if (kept != nullptr) XDestroyImage(kept);
  kept = image;
}

// Reads one area of the drawable (all planes) inside an error trap; null when it cannot.
XImage* read_area(Display* display, Drawable drawable, const Box& area) {
  bk_x_trap_begin(display);
  XImage* image = XGetImage(display, drawable, static_cast<int>(area.left),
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
bool blend_band(Display* display, Drawable drawable, Composite& c) {
  XImage* dst = read_area(display, drawable, c.area);
  if (dst == nullptr) return false;
  c.blend(dst);
  keep_image(dst);
  return true;
}

// The raster's box of pixels with any alpha.
void find_lit(xf::CachedCard& card) {
  int left = card.width, top = card.height, right = 0, bottom = 0;
  for (int y = 0; y < card.height; ++y) {
    const uint32_t* row = card.pixels.data() + static_cast<size_t>(y) * size_t(card.width);
    int first = 0;
    while (first < card.width && (row[first] >> 24) == 0) ++first;
    if (first == card.width) continue;
    int last = card.width - 1;
    while ((row[last] >> 24) == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  if (right <= left) left = top = right = bottom = 0;
  card.lit_left = left;
  card.lit_top = top;
  card.lit_right = right;
  card.lit_bottom = bottom;
}

// Cuts the lit box into fill and read boxes. Every lit row has, around the middle column,
// a run of one opaque colour (the card's interior) or none; rows are grouped, top to bottom,
// so that each group fills the run its rows have in common and reads what lies left and
// right of it, or reads its rows whole. The grouping is the one that reads the fewest
// pixels, with each group charged for its requests.
void plan_card(xf::CachedCard& card) {
  find_lit(card);
  card.fills.clear();
  card.reads.clear();
  const int left = card.lit_left, right = card.lit_right;
  if (right <= left) return;
  const int mid = left + (right - left) / 2;

  // Runs of equal rows: [first, last) with the common run [a, b), empty when a >= b.
  struct Rows {
    int first, last, a, b;
  };
  std::vector<Rows> rows;
  for (int y = card.lit_top; y < card.lit_bottom; ++y) {
    const uint32_t* row = card.pixels.data() + static_cast<size_t>(y) * size_t(card.width);
    int a = mid, b = mid;
    const uint32_t p = row[mid];
    if ((p >> 24) == 255) {
      while (a > left && row[a - 1] == p) --a;
      b = mid + 1;
      while (b < right && row[b] == p) ++b;
      if (b - a < kLeastFillRun) a = b = mid;
    }
    if (!rows.empty() && rows.back().a == a && rows.back().b == b) {
      rows.back().last = y + 1;
    } else {
      rows.push_back(Rows{y, y + 1, a, b});
    }
  }

  // best[i]: the least cost of rows[0, i); from[i]: where its last group starts.
  const size_t n = rows.size();
  std::vector<int64_t> best(n + 1, 0);
  std::vector<size_t> from(n + 1, 0);
  auto group_cost = [&](size_t j, size_t i, int& a, int& b) {
    a = left;
    b = right;
    for (size_t k = j; k < i; ++k) {
      a = std::max(a, rows[k].a);
      b = std::min(b, rows[k].b);
    }
    const int64_t height = rows[i - 1].last - rows[j].first;
    if (a >= b) return int64_t{right - left} * height + kGroupCost / 2;
    return int64_t{a - left + right - b} * height + kGroupCost;
  };
  for (size_t i = 1; i <= n; ++i) {
    best[i] = INT64_MAX;
    for (size_t j = i - 1;; --j) {
      int a = 0, b = 0;
      const int64_t cost = best[j] + group_cost(j, i, a, b);
      if (cost < best[i]) {
        best[i] = cost;
        from[i] = j;
      }
      if (j == 0 || i - j >= kGroupLookback) break;
    }
  }
  std::vector<std::pair<size_t, size_t>> groups;
  for (size_t i = n; i > 0; i = from[i]) groups.emplace_back(from[i], i);
  std::reverse(groups.begin(), groups.end());
  for (const auto& g : groups) {
    int a = 0, b = 0;
    group_cost(g.first, g.second, a, b);
    const int top = rows[g.first].first, bottom = rows[g.second - 1].last;
    if (a >= b) {
      card.reads.push_back(xf::CardBox{left, top, right, bottom});
      continue;
    }
    if (a > left) card.reads.push_back(xf::CardBox{left, top, a, bottom});
    card.fills.push_back(xf::CardBox{a, top, b, bottom});
    if (right > b) card.reads.push_back(xf::CardBox{b, top, right, bottom});
  }
}

// Scratch words for the composites, kept between draws: a card drawn in every frame would
// otherwise allocate and clear its whole area each time.
uint32_t* scratch_words(size_t n) {
  static std::vector<uint32_t> words;
  if (words.size() < n) words.resize(n);
  return words.data();
}

// Fills a box whose rows each hold one colour, one run of equal rows at a time, with the
// caller's GC (the caller gives its foreground back).
void fill_rows(Display* display, Drawable drawable, GC gc, const Composite& c) {
  const Box& box = c.area;
  int64_t y = box.top;
  while (y < box.bottom) {
    const uint32_t colour = *c.card_row(y, box.left) & 0xFFFFFFu;
    int64_t end = y + 1;
    while (end < box.bottom && (*c.card_row(end, box.left) & 0xFFFFFFu) == colour) ++end;
    XSetForeground(display, gc, colour);
    XFillRectangle(display, drawable, gc, static_cast<int>(box.left), static_cast<int>(y),
                   static_cast<unsigned>(box.width()), static_cast<unsigned>(end - y));
    y = end;
  }
}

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

// The number of the entry that tells a display's closing to the gathers; Xlib numbers its
// own entries from 1.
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
    XEDataObject object;
    object.display = display;
    XExtData** head = XEHeadOfExtensionList(object);
    if (head == nullptr) return nullptr;
    auto* entry = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
    if (entry == nullptr) return nullptr;
    entry->number = kGatherEntryNumber;
    entry->free_private = forget_gather;
    entry->private_data = reinterpret_cast<XPointer>(display);
    XAddToExtensionList(head, entry);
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

// Reads every read box's destination with one request and blends the card over it: the
// boxes, cut into slabs of a few rows, are copied side by side into the gather pixmap on the
// server (copies need no answer), which is then read back in one piece. False when any
// step fails; the caller then reads box by box.
bool gather_reads(Display* display, Drawable drawable, Window root, unsigned depth,
                  std::vector<Composite>& boxes) {
  struct Slab {
    size_t box;
    Box area;
    int64_t x, y;
  };
  static std::vector<Slab> slabs;
  slabs.clear();
  int64_t width = 0;
  for (const Composite& c : boxes) width = std::max(width, c.area.width());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i].area;
    // A box as wide as the pixmap fills its rows on its own and is copied whole.
    const int64_t step = b.width() * 2 > width ? b.height() : kSlabRows;
    for (int64_t top = b.top; top < b.bottom; top += step) {
      slabs.push_back(Slab{i, Box{b.left, top, b.right, std::min(b.bottom, top + step)}, 0, 0});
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
    ok = XCopyArea(display, drawable, g->pixmap, g->copy_gc, static_cast<int>(s.area.left),
                   static_cast<int>(s.area.top), static_cast<unsigned>(s.area.width()),
                   static_cast<unsigned>(s.area.height()), static_cast<int>(s.x),
                   static_cast<int>(s.y)) != 0;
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
    const Composite& whole = boxes[s.box];
    Composite c = whole;
    c.area = s.area;
    c.out = whole.out + static_cast<size_t>(s.area.top - whole.area.top) * whole.stride;
    c.image_x = s.x;
    c.image_y = s.y;
    c.blend(image);
  }
  keep_image(image);
  return true;
}

}  // namespace

bool operator==(const CardSpec& a, const CardSpec& b) {
  return a.width == b.width && a.height == b.height && a.radius == b.radius &&
         a.border_width == b.border_width && a.shadow_offset_y == b.shadow_offset_y &&
         a.shadow_blur == b.shadow_blur && a.shadow_alpha == b.shadow_alpha &&
         same_rgb(a.top, b.top) && same_rgb(a.bottom, b.bottom) && same_rgb(a.border, b.border) &&
         same_rgb(a.backdrop, b.backdrop);
}

size_t xf::CardKeyHash::operator()(const CardKey& k) const {
  // Zero (and minus zero, which compares equal) hashes as 0 on every standard library.
  const uint64_t alpha =
      k.shadow_alpha == 0 ? 0 : static_cast<uint64_t>(std::hash<double>{}(k.shadow_alpha));
  const uint64_t values[11] = {static_cast<uint64_t>(static_cast<int64_t>(k.width)),
                               static_cast<uint64_t>(static_cast<int64_t>(k.height)),
                               static_cast<uint64_t>(static_cast<int64_t>(k.radius)),
                               static_cast<uint64_t>(static_cast<int64_t>(k.border_width)),
                               static_cast<uint64_t>(static_cast<int64_t>(k.shadow_offset_y)),
                               static_cast<uint64_t>(static_cast<int64_t>(k.shadow_blur)),
                               alpha,
                               pack_rgb(k.top),
                               pack_rgb(k.bottom),
                               pack_rgb(k.border),
                               pack_rgb(k.backdrop)};
  uint64_t h = 1469598103934665603ull;
  for (uint64_t v : values) {
    h ^= v;
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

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

int xf::card_pad(const CardSpec& spec) {
  if (!(spec.shadow_alpha > 0)) return 2;
  // A negative blur counts as none here, so the margin never shrinks below the edge.
  const int64_t pad =
      std::llabs(static_cast<int64_t>(spec.shadow_offset_y)) + std::max(spec.shadow_blur, 0) + 2;
  return static_cast<int>(std::min<int64_t>(pad, kMaxRasterPixels));
}

std::vector<uint32_t> xf::render_card_rgba(const CardSpec& spec, int& out_width, int& out_height) {
  out_width = out_height = 0;
  const int pad = card_pad(spec);
  int w = 0, h = 0;
  if (!raster_size(spec, pad, w, h)) return {};
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const CardShade shade{spec, pad};
  for (int k = 0; k < h; ++k) {
    const int y = k - pad;
    const Srgb row = shade.row_colour(y);
    uint32_t* out = px.data() + static_cast<size_t>(k) * static_cast<size_t>(w);
    for (int i = 0; i < w; ++i) {
      const int x = i - pad;
      if (shade.interior(x, y)) {
        out[i] = 0xFF000000u | rgb_word(row.r, row.g, row.b);
        continue;
      }
      const double sd = shade.distance(x, y);
      const double s = shade.shadow(x, y);
      const double c = std::min(1.0, std::max(0.0, 0.5 - sd));
      if (c == 0) {
        if (s > 0) out[i] = static_cast<uint32_t>(clamp_channel(std::lround(255 * s))) << 24;
        continue;
      }
      const double a = s * (1 - c) + c;
      const Srgb col = shade.card_colour(row, sd);
      out[i] = static_cast<uint32_t>(clamp_channel(std::lround(255 * a))) << 24 |
               rgb_word(std::lround(col.r * c / a), std::lround(col.g * c / a),
                        std::lround(col.b * c / a));
    }
  }
  out_width = w;
  out_height = h;
  return px;
}

std::vector<uint32_t> xf::render_card(const CardSpec& spec, int& out_width, int& out_height) {
  out_width = out_height = 0;
  const int pad = card_pad(spec);
  int w = 0, h = 0;
  if (!raster_size(spec, pad, w, h)) return {};
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const CardShade shade{spec, pad};
  const Srgb bd = spec.backdrop;
  for (int k = 0; k < h; ++k) {
    const int y = k - pad;
    const Srgb row = shade.row_colour(y);
    uint32_t* out = px.data() + static_cast<size_t>(k) * static_cast<size_t>(w);
    for (int i = 0; i < w; ++i) {
      const int x = i - pad;
      if (shade.interior(x, y)) {
        out[i] = rgb_word(row.r, row.g, row.b);
        continue;
      }
      const double sd = shade.distance(x, y);
      const double s = shade.shadow(x, y);
      const double c = std::min(1.0, std::max(0.0, 0.5 - sd));
      const long br = std::lround(bd.r - bd.r * s);
      const long bg = std::lround(bd.g - bd.g * s);
      const long bb = std::lround(bd.b - bd.b * s);
      if (c == 0) {
        out[i] = rgb_word(br, bg, bb);
        continue;
      }
      const Srgb col = shade.card_colour(row, sd);
      out[i] = rgb_word(std::lround(br + (col.r - br) * c), std::lround(bg + (col.g - bg) * c),
                        std::lround(bb + (col.b - bb) * c));
    }
  }
  out_width = w;
  out_height = h;
  return px;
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

  const Design& d = design_ref();
  CardSpec spec;
  spec.width = static_cast<int>(width);
  spec.height = static_cast<int>(height);
  spec.radius = std::max(0, std::min(radius, std::min(spec.width, spec.height) / 2));
  spec.border_width = d.card_border_width;
  spec.shadow_offset_y = d.shadow_offset_y;
  spec.shadow_blur = d.shadow_blur;
  spec.shadow_alpha = shadow * d.shadow_strength;
  spec.top = top;
  spec.bottom = bottom;
  spec.border = border;
  spec.backdrop = backdrop != nullptr ? *backdrop : d.window_bg;

  // Rasters are large; running out of memory means the plain fallback, not a crash.
  try {
    CardCache& cache = card_cache();
    auto it = cache.find(spec);
    if (it != cache.end()) {
      ++cache_hits();
    } else {
      ++cache_misses();
      CachedCard card;
      card.pad = card_pad(spec);
      card.pixels = render_card_rgba(spec, card.width, card.height);
      if (card.pixels.empty()) return false;
      plan_card(card);
      if (cache.size() > kCardCacheLimit) cache.clear();
      it = cache.emplace(spec, std::move(card)).first;
    }
    const CachedCard& card = it->second;

    Window root = 0;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0, gborder = 0, gdepth = 0;
    bk_x_trap_begin(display);
    Status got = XGetGeometry(display, drawable, &root, &gx, &gy, &gw, &gh, &gborder, &gdepth);
    if (bk_x_trap_end(display) || got == 0) return false;

    const int64_t ox = static_cast<int64_t>(x0) - card.pad;
    const int64_t oy = static_cast<int64_t>(y0) - card.pad;
    const Box area = {std::max<int64_t>(ox, 0), std::max<int64_t>(oy, 0),
                      std::min<int64_t>(gw, ox + card.width),
                      std::min<int64_t>(gh, oy + card.height)};
    if (area.empty()) return true;
    // Pixels without alpha keep the destination: only the lit part is read and written.
    const Box lit =
        Box{ox + card.lit_left, oy + card.lit_top, ox + card.lit_right, oy + card.lit_bottom}
            .intersect(area);
    if (lit.empty()) return true;

    // Only the pixels that are not opaque need the destination, and reading a drawable is
    // the slow part on a real server: the read boxes are read back, blended and written,
    // the fill boxes filled row colour by row colour. Everything is read before anything
    // is drawn.
    static std::vector<Composite> reads;
    static std::vector<Box> fills;
    reads.clear();
    fills.clear();
    size_t total = 0;
    for (const CardBox& r : card.reads) {
      const Box b = Box{ox + r.left, oy + r.top, ox + r.right, oy + r.bottom}.intersect(area);
      if (b.empty()) continue;
      reads.push_back(Composite{card, ox, oy, b, nullptr, static_cast<size_t>(b.width())});
      total += static_cast<size_t>(b.width()) * static_cast<size_t>(b.height());
    }
    for (const CardBox& f : card.fills) {
      const Box b = Box{ox + f.left, oy + f.top, ox + f.right, oy + f.bottom}.intersect(area);
      if (!b.empty()) fills.push_back(b);
    }
    uint32_t* words = scratch_words(total);
    for (Composite& c : reads) {
      c.out = words;
      words += static_cast<size_t>(c.area.width()) * static_cast<size_t>(c.area.height());
    }
    bool read = reads.size() > 1 && gather_reads(display, drawable, root, gdepth, reads);
    if (!read) {
      read = true;
      for (size_t i = 0; i < reads.size() && read; ++i)
        read = blend_band(display, drawable, reads[i]);
    }
    if (!read) {
      // The area cannot be read (off screen, or a layer that cannot read it): put the card
      // composited onto its assumed backdrop instead.
      int ow = 0, oh = 0;
      std::vector<uint32_t> opaque = render_card(spec, ow, oh);
      if (opaque.empty()) return false;
      put_words(display, drawable, gc, opaque.data(), ow, oh, static_cast<int>(ox),
                static_cast<int>(oy));
      return true;
    }
    if (!fills.empty()) {
      XGCValues saved;
      const bool restore = XGetGCValues(display, gc, GCForeground, &saved) != 0;
      for (const Box& b : fills)
        fill_rows(display, drawable, gc, Composite{card, ox, oy, b, nullptr, 0});
      if (restore) XSetForeground(display, gc, saved.foreground);
    }
    for (const Composite& c : reads) {
      const Box& b = c.area;
      if (!put_words(display, drawable, gc, c.out, static_cast<int>(b.width()),
                     static_cast<int>(b.height()), static_cast<int>(b.left),
                     static_cast<int>(b.top))) {
        return false;
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
