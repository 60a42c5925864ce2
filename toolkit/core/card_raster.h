// The X-free part of the toolkit's cards: the description of a card, its raster as alpha
// pixels, the plan of which parts of it are drawn as fills and which are blended over what
// lies below, and the blend itself. The X drawing of cards (card.cpp) builds on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/core/core.h"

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

// Rasters are indexed with int; anything larger could not be drawn anyway.
constexpr int64_t kMaxRasterPixels = int64_t{1} << 28;

// Finds the raster's lit box and cuts it into fill and read boxes (CachedCard's fields).
void plan_card(CachedCard& card);

// p over q, p with straight alpha: each channel (p·a + q·(255 − a)) / 255, truncated.
uint32_t blend_over(uint32_t p, uint32_t q);
// out[i] = blend_over(card[i], destination pixel i) for n pixels, the destination given as
// 4 bytes a pixel, least significant first.
void blend_row(const uint32_t* card, const unsigned char* dst, uint32_t* out, size_t n);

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

}  // namespace xf
