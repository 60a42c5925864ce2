// The screenshot: the capture of a window from the render mode's back buffer or, without
// one, from the screen, written as a PNG.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

bool all_black(const std::vector<uint8_t>& rgb) {
  for (uint8_t b : rgb) {
    if (b != 0) return false;
  }
  return true;
}

// Turns a drawable's pixel values into 0x00RRGGBB for its window's visual: through the
// colormap where pixels are colormap indices (PseudoColor and the other visuals of 8 bits
// and less), by the visual's channel masks otherwise.
struct PixelColours {
  std::vector<uint32_t> table;  // the colour of each index, for indexed visuals
  unsigned long masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};

  uint32_t operator()(uint32_t pixel) const {
    if (!table.empty()) return pixel < table.size() ? table[pixel] : 0;
    if (masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF) return pixel;
    uint32_t out = 0;
    for (unsigned long mask : masks) {
      const unsigned long low = mask & (~mask + 1);  // the mask's lowest bit
      const uint32_t top = mask != 0 ? static_cast<uint32_t>(mask / low) : 0;
      const uint32_t v = top != 0 ? static_cast<uint32_t>((pixel & mask) / low) : 0;
      out = out << 8 | (top != 0 ? v * 255 / top : 0);
    }
    return out;
  }
};

PixelColours pixel_colours(Display* display, const XWindowAttributes* wa) {
  PixelColours colours;
  const Visual* v = wa != nullptr ? wa->visual : nullptr;
  if (v == nullptr) return colours;
  if (v->c_class == TrueColor || v->c_class == DirectColor) {
    colours.masks[0] = v->red_mask;
    colours.masks[1] = v->green_mask;
    colours.masks[2] = v->blue_mask;
    return colours;
  }
  const int entries = wa->depth >= 1 && wa->depth <= 8 ? 1 << wa->depth : v->map_entries;
  colours.table.resize(static_cast<size_t>(std::max(entries, 0)));
  for (size_t i = 0; i < colours.table.size(); ++i) {
    XColor c = {};
    c.pixel = i;
    XQueryColor(display, wa->colormap, &c);
    colours.table[i] = static_cast<uint32_t>(c.red >> 8) << 16 |
                       static_cast<uint32_t>(c.green >> 8) << 8 |
                       static_cast<uint32_t>(c.blue >> 8);
  }
  return colours;
}

// Reads width x height pixels of a drawable as RGB bytes; false when the server refuses.
bool read_rgb(Display* display, Drawable drawable, int32_t width, int32_t height,
              const PixelColours& colours, std::vector<uint8_t>& rgb) {
  bk_x_trap_begin(display);
  XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (bk_x_trap_end(display) && image != nullptr) {
    XDestroyImage(image);
    image = nullptr;
  }
  if (image == nullptr) return false;
  uint8_t* out = rgb.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = colours(xf::image_pixel(image, x, y));
      *out++ = static_cast<uint8_t>(p >> 16);
      *out++ = static_cast<uint8_t>(p >> 8);
      *out++ = static_cast<uint8_t>(p);
    }
  }
  XDestroyImage(image);
  return true;
}

// The back buffer of the render mode when it holds the last full redraw of this window at
// its present size; 0 otherwise.
Pixmap back_buffer_of(Window window, int32_t width, int32_t height) {
  const xf::RetainedScene& scene = xf::retained_scene();
  if (xf::render_mode_state() == 0 || !scene.valid || scene.back == 0) return 0;
  if (scene.window != window || scene.width != width || scene.height != height) return 0;
  return scene.back;
}

}  // namespace

bool bk_screenshot_window(Display* display, Window window, int32_t width, int32_t height,
                          const std::string& path, std::string& error) {
  XWindowAttributes wa;
  bk_x_trap_begin(display);
  Status got = XGetWindowAttributes(display, window, &wa);
  const bool have = !bk_x_trap_end(display) && got != 0;
  if (have) {
    width = wa.width;
    height = wa.height;
  }
  if (width < 1 || height < 1) {
    error = "XGetImage failed";
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
  std::vector<uint8_t> rgb;
  try {
    if (bytes > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
    rgb.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    error = "screenshot of " + std::to_string(width) + "x" + std::to_string(height) +
            " does not fit in memory";
    return false;
  }
  const PixelColours colours = pixel_colours(display, have ? &wa : nullptr);

  // The back buffer holds the whole window as last drawn, also where the window is covered,
  // off the screen or minimised, none of which the window's own pixels on the screen show.
  if (const Pixmap back = have ? back_buffer_of(window, width, height) : 0) {
    XSync(display, False);
    if (read_rgb(display, back, width, height, colours, rgb)) {
      return bk_write_png_rgb(path, width, height, rgb, error);
    }
  }

  // Without one the screen is read; a window just mapped may still be all black there.
  bool black = true;
  for (int attempt = 0;; ++attempt) {
    // Let pending drawing reach the window before it is read.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::microseconds(300000));
    if (!read_rgb(display, window, width, height, colours, rgb)) {
      error = "XGetImage failed";
      return false;
    }
    black = all_black(rgb);
    if (!black || attempt >= 2) break;
  }
  if (black) {
    error = "screenshot is solid black after retries";
    return false;
  }
  return bk_write_png_rgb(path, width, height, rgb, error);
}
