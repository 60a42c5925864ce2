// What the toolkit's own files share; nothing outside toolkit/ includes this.
#pragma once

#include <cstdint>
#include <cstring>

#include "toolkit/brisk.h"

namespace xf {

// True when BRISK_NO_CACHE switched the font, text-width and colour caches off; the
// first call decides for the rest of the process (see no_cache()).
bool caches_off();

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

}  // namespace xf
