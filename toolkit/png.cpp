// The PNG screenshot: an RGB writer with its own stored-block zlib stream, and the capture
// of a window from the render mode's back buffer or, without one, from the screen.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "toolkit/brisk.h"
#include "toolkit/internal.h"

namespace {

// The most raw bytes a stored block carries.
constexpr size_t kStoredBlock = 65535;

// PNG limits a chunk's length to 2^31 - 1 bytes, and the whole stream is one IDAT chunk.
constexpr uint64_t kMaxChunk = 0x7FFFFFFFu;

// The CRC-32 of PNG and zlib (reflected polynomial 0xEDB88320, the caller starts from
// 0xFFFFFFFF and complements the end), a byte at a time through a table built on first use.
uint32_t crc32_update(uint32_t crc, const unsigned char* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  for (; n > 0; --n, ++p) crc = table[(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return crc;
}

// Adler-32 over the raw image data as it is produced. The sums are reduced every 5552
// bytes, the most that cannot overflow 32 bits, which gives the same value as reducing
// after every byte.
struct Adler32 {
  uint32_t s1 = 1;
  uint32_t s2 = 0;
  void add(const unsigned char* p, size_t n) {
    while (n > 0) {
      size_t run = n < 5552 ? n : 5552;
      n -= run;
      while (run-- > 0) {
        s1 += *p++;
        s2 += s1;
      }
      s1 %= 65521;
      s2 %= 65521;
    }
  }
  uint32_t value() const { return s2 << 16 | s1; }
};

void put_be32(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// Length, type, data and CRC of one chunk, appended to out.
void put_chunk(std::vector<unsigned char>& out, const char type[4], const unsigned char* data,
               size_t n) {
  put_be32(out, static_cast<uint32_t>(n));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  const uint32_t crc = crc32_update(0xFFFFFFFFu, out.data() + type_at, 4 + n) ^ 0xFFFFFFFFu;
  put_be32(out, crc);
}

// The zlib stream of stored blocks, written straight from the image rows: raw bytes go in
// as they come, with a block header before every 65535 of them and the last block marked.
struct StoredStream {
  std::vector<unsigned char>& out;
  uint64_t raw_left;  // raw bytes still to come
  size_t block_left;  // room in the current block
  Adler32 adler;

  StoredStream(std::vector<unsigned char>& o, uint64_t raw_size)
      : out(o), raw_left(raw_size), block_left(0) {
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // no dictionary, check bits
  }

  void begin_block() {
    const size_t len = raw_left < kStoredBlock ? static_cast<size_t>(raw_left) : kStoredBlock;
    out.push_back(raw_left <= kStoredBlock ? 1 : 0);
    out.push_back(static_cast<unsigned char>(len & 0xFF));
    out.push_back(static_cast<unsigned char>(len >> 8));
    out.push_back(static_cast<unsigned char>(~len & 0xFF));
    out.push_back(static_cast<unsigned char>((~len >> 8) & 0xFF));
    block_left = len;
  }

  void put(const unsigned char* p, size_t n) {
    adler.add(p, n);
    while (n > 0) {
      if (block_left == 0) begin_block();
      const size_t take = n < block_left ? n : block_left;
      out.insert(out.end(), p, p + take);
      p += take;
      n -= take;
      block_left -= take;
      raw_left -= take;
    }
  }

  void finish() { put_be32(out, adler.value()); }
};

// Removes what a failed write left behind; only a regular file, never a device such as
// /dev/full that happened to be the target.
void remove_partial(const std::string& path) {
  if (bk_is_regular_file(path)) bk_remove(path);
}

bool write_all(FILE* f, const std::vector<unsigned char>& bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Writes the three parts of the file; false on any failed write or close. Only a regular
// file is written: a FIFO or a device named as the screenshot is refused without waiting
// on it (the sampler holds the display while it writes).
bool write_file(const std::string& path, const std::vector<unsigned char>& head,
                const std::vector<unsigned char>& stream, const std::vector<unsigned char>& tail,
                bool& opened) {
  std::string reason;
  FILE* f = bk_open_regular(path, BkOpenFor::replace, reason);
  opened = f != nullptr;
  if (f == nullptr) return false;
  bool ok = write_all(f, head) && write_all(f, stream) && write_all(f, tail);
  ok = std::fflush(f) == 0 && ok;
  // A full disk often shows only when the last buffer is flushed on close.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool all_black(const std::vector<uint8_t>& rgb) {
  for (uint8_t b : rgb) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace

bool bk_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& pixels, std::string& error) {
  const std::string cannot = "cannot write screenshot " + path;
  if (width < 1 || height < 1) {
    error = cannot + ": empty image";
    return false;
  }
  // Sizes in 64 bits: a large image must be refused, never wrapped into a small one.
  const uint64_t row = 1 + static_cast<uint64_t>(width) * 3;
  const uint64_t raw_size = row * static_cast<uint64_t>(height);
  const uint64_t pixel_bytes = static_cast<uint64_t>(width) * 3 * static_cast<uint64_t>(height);
  const uint64_t blocks = raw_size / kStoredBlock + (raw_size % kStoredBlock != 0 ? 1 : 0);
  const uint64_t stream_size = 2 + 5 * blocks + raw_size + 4;
  if (stream_size > kMaxChunk || raw_size > std::numeric_limits<size_t>::max()) {
    error = cannot + ": image too large";
    return false;
  }
  if (pixels.size() < pixel_bytes) {
    error = cannot + ": pixel buffer too small";
    return false;
  }

  bk_make_parent_dirs(path);

  std::vector<unsigned char> head, stream, tail;
  try {
    head.reserve(8 + 25 + 8);
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    head.insert(head.end(), kSignature, kSignature + 8);
    unsigned char ihdr[13];
    for (int i = 0; i < 4; ++i) {
      ihdr[i] = static_cast<unsigned char>(static_cast<uint32_t>(width) >> (24 - 8 * i));
      ihdr[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type: RGB
    ihdr[10] = 0;  // compression: deflate
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // no interlace
    put_chunk(head, "IHDR", ihdr, sizeof ihdr);

    // The IDAT chunk is built in place: length and type, the stream, then its CRC.
    stream.reserve(static_cast<size_t>(stream_size) + 12);
    put_be32(stream, static_cast<uint32_t>(stream_size));
    stream.insert(stream.end(), {'I', 'D', 'A', 'T'});
    StoredStream z(stream, raw_size);
    const size_t stride = static_cast<size_t>(width) * 3;
    const unsigned char filter_none = 0;
    for (int32_t y = 0; y < height; ++y) {
      z.put(&filter_none, 1);
      z.put(pixels.data() + stride * static_cast<size_t>(y), stride);
    }
    z.finish();
    const uint32_t crc = crc32_update(0xFFFFFFFFu, stream.data() + 4, stream.size() - 4);
    put_be32(stream, crc ^ 0xFFFFFFFFu);

    put_chunk(tail, "IEND", nullptr, 0);
  } catch (const std::bad_alloc&) {
    error = cannot + ": out of memory";
    return false;
  }

  bool opened = false;
  if (!write_file(path, head, stream, tail, opened)) {
    if (opened) remove_partial(path);
    error = cannot;
    return false;
  }
  return true;
}

namespace {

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
