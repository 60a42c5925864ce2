// The card raster: a rounded, gradient-filled, bordered and shadowed rectangle worked out
// pixel by pixel in memory, over transparency or onto a backdrop. Plain arithmetic on
// words; nothing here talks to the window system.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "toolkit/core/card_raster.h"

namespace {

int clamp_channel(long v) { return static_cast<int>(std::min(255L, std::max(0L, v))); }

uint32_t rgb_word(long r, long g, long b) {
  return static_cast<uint32_t>(clamp_channel(r)) << 16 |
         static_cast<uint32_t>(clamp_channel(g)) << 8 | static_cast<uint32_t>(clamp_channel(b));
}

uint32_t alpha_word(double a) {
  return static_cast<uint32_t>(clamp_channel(std::lround(255 * a))) << 24;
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

// Gradient colour of card-local row y (rows above and below the card take the ends).
Srgb row_colour(const CardSpec& spec, int y) {
  double t = 0;
  if (spec.height >= 2) t = std::min(1.0, std::max(0.0, y / double(spec.height - 1)));
  return Srgb{static_cast<int32_t>(std::lround(spec.top.r + (spec.bottom.r - spec.top.r) * t)),
              static_cast<int32_t>(std::lround(spec.top.g + (spec.bottom.g - spec.top.g) * t)),
              static_cast<int32_t>(std::lround(spec.top.b + (spec.bottom.b - spec.top.b) * t))};
}

// Well inside the border band and away from the corners: plain row colour.
bool interior(const CardSpec& spec, int x, int y) {
  const int r = spec.radius;
  const int bw = spec.border_width;
  return r < x && x < spec.width - r - 1 && bw < y && y < spec.height - bw - 1 && bw < x &&
         x < spec.width - bw - 1;
}

// The shadow's opacity at (x, y): the card's outline moved down by the offset, faded out
// over the blur distance.
double shadow(const CardSpec& spec, int x, int y) {
  if (!(spec.shadow_alpha > 0)) return 0;
  const double sd =
      rounded_distance(x, y - spec.shadow_offset_y, spec.width, spec.height, spec.radius);
  const double u = 0.5 - sd / std::max(spec.shadow_blur, 1);
  return spec.shadow_alpha * smoothstep01(u);
}

// The card colour at distance sd: the row colour blended into the border band.
Srgb card_colour(const CardSpec& spec, Srgb row, double sd) {
  const int bw = spec.border_width;
  if (bw > 0 && sd > -bw) {
    const double f = std::min(1.0, std::max(0.0, (sd + bw) / bw));
    row.r = static_cast<int32_t>(std::lround(row.r + (spec.border.r - row.r) * f));
    row.g = static_cast<int32_t>(std::lround(row.g + (spec.border.g - row.g) * f));
    row.b = static_cast<int32_t>(std::lround(row.b + (spec.border.b - row.b) * f));
  }
  return row;
}

// Raster size with the margin, or false when it would not fit in memory.
bool raster_size(const CardSpec& spec, int pad, int& w, int& h) {
  const int64_t rw = static_cast<int64_t>(spec.width) + 2 * static_cast<int64_t>(pad);
  const int64_t rh = static_cast<int64_t>(spec.height) + 2 * static_cast<int64_t>(pad);
  if (rw <= 0 || rh <= 0 || rw > xf::kMaxRasterPixels || rh > xf::kMaxRasterPixels ||
      rw * rh > xf::kMaxRasterPixels) {
    return false;
  }
  w = static_cast<int>(rw);
  h = static_cast<int>(rh);
  return true;
}

// The one raster loop. Over transparency a pixel keeps the card's colour with its
// coverage and the shadow in the alpha; onto the backdrop both are worked into the colour.
std::vector<uint32_t> render(const CardSpec& spec, bool onto_backdrop, int& out_width,
                             int& out_height) {
  out_width = out_height = 0;
  const int pad = xf::card_pad(spec);
  int w = 0, h = 0;
  if (!raster_size(spec, pad, w, h)) return {};
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // The interior is opaque card colour in both rasters.
  const uint32_t interior_alpha = onto_backdrop ? 0 : 0xFF000000u;
  const Srgb bd = spec.backdrop;
  for (int k = 0; k < h; ++k) {
    const int y = k - pad;
    const Srgb row = row_colour(spec, y);
    uint32_t* out = px.data() + static_cast<size_t>(k) * static_cast<size_t>(w);
    for (int i = 0; i < w; ++i) {
      const int x = i - pad;
      if (interior(spec, x, y)) {
        out[i] = interior_alpha | rgb_word(row.r, row.g, row.b);
        continue;
      }
      const double sd = rounded_distance(x, y, spec.width, spec.height, spec.radius);
      const double s = shadow(spec, x, y);
      const double c = std::min(1.0, std::max(0.0, 0.5 - sd));
      if (onto_backdrop) {
        // The backdrop darkened by the shadow, then the card over it by its coverage.
        const long br = std::lround(bd.r - bd.r * s);
        const long bg = std::lround(bd.g - bd.g * s);
        const long bb = std::lround(bd.b - bd.b * s);
        if (c == 0) {
          out[i] = rgb_word(br, bg, bb);
          continue;
        }
        const Srgb col = card_colour(spec, row, sd);
        out[i] = rgb_word(std::lround(br + (col.r - br) * c), std::lround(bg + (col.g - bg) * c),
                          std::lround(bb + (col.b - bb) * c));
      } else {
        // Black shadow under the card: the colour is the card's share of the total alpha.
        if (c == 0) {
          out[i] = alpha_word(s);
          continue;
        }
        const double a = s * (1 - c) + c;
        const Srgb col = card_colour(spec, row, sd);
        out[i] = alpha_word(a) | rgb_word(std::lround(col.r * c / a), std::lround(col.g * c / a),
                                          std::lround(col.b * c / a));
      }
    }
  }
  out_width = w;
  out_height = h;
  return px;
}

}  // namespace

int xf::card_pad(const CardSpec& spec) {
  if (!(spec.shadow_alpha > 0)) return 2;
  // A negative blur counts as none here, so the margin never shrinks below the edge.
  const int64_t pad =
      std::llabs(static_cast<int64_t>(spec.shadow_offset_y)) + std::max(spec.shadow_blur, 0) + 2;
  return static_cast<int>(std::min<int64_t>(pad, kMaxRasterPixels));
}

std::vector<uint32_t> xf::render_card_rgba(const CardSpec& spec, int& out_width, int& out_height) {
  return render(spec, false, out_width, out_height);
}

std::vector<uint32_t> xf::render_card(const CardSpec& spec, int& out_width, int& out_height) {
  return render(spec, true, out_width, out_height);
}

namespace {

bool same_rgb(Srgb a, Srgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

int channel(double v) { return static_cast<int>(std::lround(v)); }

uint64_t pack_rgb(Srgb c) {
  return static_cast<uint64_t>(static_cast<int64_t>(c.r) * 65536 + c.g * 256 + c.b);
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

Srgb xf::lighten(Srgb c) {
  const double f = design_ref().lighten;
  return Srgb{channel(c.r + (255 - c.r) * f), channel(c.g + (255 - c.g) * f),
              channel(c.b + (255 - c.b) * f)};
}

Srgb xf::darken(Srgb c) {
  const double f = design_ref().darken;
  return Srgb{channel(c.r - c.r * f), channel(c.g - c.g * f), channel(c.b - c.b * f)};
}

Srgb xf::tint22(Srgb c) {
  return Srgb{channel(c.r - c.r * 0.22), channel(c.g - c.g * 0.22), channel(c.b - c.b * 0.22)};
}
