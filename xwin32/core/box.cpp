// Boxes of pixels clipped to the drawables that hold them: the pixels of a request that the
// primitives writing into back buffers themselves may touch.
#include <algorithm>

#include "xwin32/core/core.h"

namespace {

// A box from 64-bit edges that lie within a drawable's int range, or the empty box.
PixelBox make_box(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (right <= left || bottom <= top) return PixelBox{};
  return PixelBox{int(left), int(top), int(right), int(bottom)};
}

}  // namespace

PixelBox clip_box(int64_t x, int64_t y, int64_t width, int64_t height, int limit_w, int limit_h) {
  return make_box(std::max<int64_t>(x, 0), std::max<int64_t>(y, 0),
                  std::min<int64_t>(x + width, limit_w), std::min<int64_t>(y + height, limit_h));
}

PixelBox box_overlap(const PixelBox& a, const PixelBox& b, int64_t dx, int64_t dy) {
  if (box_empty(a) || box_empty(b)) return PixelBox{};
  return make_box(std::max<int64_t>(a.left, b.left + dx), std::max<int64_t>(a.top, b.top + dy),
                  std::min<int64_t>(a.right, b.right + dx),
                  std::min<int64_t>(a.bottom, b.bottom + dy));
}
