// Cards kept on the server: each block of blended words a card puts is held in a pixmap of
// its own the first time it is drawn, and every later frame that puts the same words copies
// that pixmap instead of sending the image again; likewise each opaque fill box of a cached
// card, made once per card and box. A redraw of an unchanged form then sends copy requests
// of a few bytes, not the cards' pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// Past this many kept pixels, or entries, the next new block first frees them all: a form's
// cards need far fewer, and the server's memory is not ours to fill.
constexpr size_t kKeptPixelLimit = size_t{4} << 20;
constexpr size_t kKeptEntryLimit = 512;

// One block of words and the pixmap that holds it.
struct Kept {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;
  Pixmap pixmap = 0;
};

// An opaque fill box of a card: the card's description and the box in its raster.
struct FillKey {
  CardSpec spec;
  xf::CardBox box;
  bool operator==(const FillKey& o) const {
    return spec == o.spec && box.left == o.box.left && box.top == o.box.top &&
           box.right == o.box.right && box.bottom == o.box.bottom;
  }
};

struct FillKeyHash {
  size_t operator()(const FillKey& k) const {
    size_t h = xf::CardKeyHash()(k.spec);
    for (int v : {k.box.left, k.box.top, k.box.right, k.box.bottom}) {
      h = (h ^ static_cast<size_t>(static_cast<uint32_t>(v))) * 1099511628211ull;
    }
    return h;
  }
};

// A display's kept blocks by the hash of their words, and its cards' fill boxes.
struct KeptBlocks {
  Display* display = nullptr;
  std::unordered_multimap<uint64_t, Kept> blocks;
  std::unordered_map<FillKey, Pixmap, FillKeyHash> fills;
  size_t pixels = 0;
};

using KeptLists = xf::PerDisplay<KeptBlocks, -4>;

// A 64-bit hash of the words and the block's size, a word at a time.
uint64_t hash_words(const uint32_t* words, size_t n, int width, int height) {
  uint64_t h = 1469598103934665603ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 |
                                         static_cast<uint32_t>(height));
  for (size_t i = 0; i < n; ++i) {
    h = (h ^ words[i]) * 1099511628211ull;
  }
  return h ^ (h >> 29);
}

void free_all(KeptBlocks& k) {
  for (auto& e : k.blocks) XFreePixmap(k.display, e.second.pixmap);
  for (auto& e : k.fills) XFreePixmap(k.display, e.second);
  k.blocks.clear();
  k.fills.clear();
  k.pixels = 0;
}

// A new pixmap of the default root and depth holding the words (rows packed); 0 when it
// cannot be made. The caller has made room for them.
Pixmap pixmap_of(Display* display, GC gc, const uint32_t* words, int width, int height) {
  const int screen = BKXDefaultScreen(display);
  const unsigned depth = static_cast<unsigned>(BKXDefaultDepth(display, screen));
  XImage* image = XCreateImage(display, BKXDefaultVisual(display, screen), depth, ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(words)),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) return 0;
  // The words are stored little-endian, as both targets' images expect.
  image->byte_order = LSBFirst;
  Pixmap pixmap = 0;
  if (image->bits_per_pixel == 32 && image->bytes_per_line == width * 4) {
    pixmap = XCreatePixmap(display, BKXRootWindow(display, screen), static_cast<unsigned>(width),
                           static_cast<unsigned>(height), depth);
  }
  if (pixmap != 0) {
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
  }
  // The words are the caller's; XDestroyImage must not free them.
  image->data = nullptr;
  XDestroyImage(image);
  return pixmap;
}

// Makes room for n more kept pixels; false when n alone is too many.
bool room_for(KeptBlocks& k, size_t n) {
  if (n > kKeptPixelLimit) return false;
  if (k.pixels + n > kKeptPixelLimit || k.blocks.size() + k.fills.size() >= kKeptEntryLimit) {
    free_all(k);
  }
  return true;
}

}  // namespace

size_t xf::kept_block_count(Display* display) {
  const KeptBlocks* k = KeptLists::of(display, false);
  return k != nullptr ? k->blocks.size() + k->fills.size() : 0;
}

bool xf::put_kept(Display* display, Drawable drawable, const uint32_t* words, int width, int height,
                  int x, int y) {
  if (width <= 0 || height <= 0) return false;
  GC gc = quiet_gc(display);
  KeptBlocks* k = KeptLists::of(display, true);
  if (gc == nullptr || k == nullptr) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint64_t h = hash_words(words, n, width, height);
  Pixmap pixmap = 0;
  auto range = k->blocks.equal_range(h);
  for (auto it = range.first; it != range.second && pixmap == 0; ++it) {
    const Kept& e = it->second;
    if (e.width == width && e.height == height &&
        std::memcmp(e.words.data(), words, n * sizeof(uint32_t)) == 0) {
      pixmap = e.pixmap;
    }
  }
  if (pixmap == 0) {
    if (!room_for(*k, n)) return false;
    pixmap = pixmap_of(display, gc, words, width, height);
    if (pixmap == 0) return false;
    Kept e;
    e.width = width;
    e.height = height;
    e.words.assign(words, words + n);
    e.pixmap = pixmap;
    k->blocks.emplace(h, std::move(e));
    k->pixels += n;
  }
  XCopyArea(display, pixmap, drawable, gc, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height), x, y);
  return true;
}

bool xf::put_card_fill(Display* display, Drawable drawable, const CardSpec& spec,
                       const CachedCard& card, const CardBox& box, int64_t ox, int64_t oy,
                       const DrawBox& area) {
  const int width = box.right - box.left, height = box.bottom - box.top;
  if (width <= 0 || height <= 0 || area.empty()) return false;
  GC gc = quiet_gc(display);
  KeptBlocks* k = KeptLists::of(display, true);
  if (gc == nullptr || k == nullptr) return false;
  const FillKey key = {spec, box};
  auto it = k->fills.find(key);
  Pixmap pixmap = it != k->fills.end() ? it->second : 0;
  if (pixmap == 0) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!room_for(*k, n)) return false;
    // Every row of a fill box is one opaque colour: the pixmap is filled run of equal rows
    // by run, which sends a few requests where its image would send every pixel.
    const int screen = BKXDefaultScreen(display);
    pixmap = XCreatePixmap(display, BKXRootWindow(display, screen), static_cast<unsigned>(width),
                           static_cast<unsigned>(height),
                           static_cast<unsigned>(BKXDefaultDepth(display, screen)));
    if (pixmap == 0) return false;
    auto colour_of = [&](int y) {
      return card.pixels[static_cast<size_t>(box.top + y) * static_cast<size_t>(card.width) +
                         static_cast<size_t>(box.left)] &
             0xFFFFFFu;
    };
    for (int y = 0; y < height;) {
      const uint32_t colour = colour_of(y);
      int end = y + 1;
      while (end < height && colour_of(end) == colour) ++end;
      XSetForeground(display, gc, colour);
      XFillRectangle(display, pixmap, gc, 0, y, static_cast<unsigned>(width),
                     static_cast<unsigned>(end - y));
      y = end;
    }
    k->fills.emplace(key, pixmap);
    k->pixels += n;
  }
  // area is the part of the box inside the drawable, in drawable pixels.
  XCopyArea(display, pixmap, drawable, gc, static_cast<int>(area.left - (ox + box.left)),
            static_cast<int>(area.top - (oy + box.top)), static_cast<unsigned>(area.width()),
            static_cast<unsigned>(area.height()), static_cast<int>(area.left),
            static_cast<int>(area.top));
  return true;
}
