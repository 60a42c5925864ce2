// The PNG encoder: RGB rows in a stored-block zlib stream, handed to a write callback, and
// the writer of such a file by UTF-8 path.
#include <array>
#include <cstdio>
#include <limits>
#include <new>

#include "toolkit/core/core.h"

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

}  // namespace

BkPngStatus bk_encode_png_rgb(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                              const BkWriteBytes& write) {
  if (width < 1 || height < 1) return BkPngStatus::empty_image;
  // Sizes in 64 bits: a large image must be refused, never wrapped into a small one.
  const uint64_t row = 1 + static_cast<uint64_t>(width) * 3;
  const uint64_t raw_size = row * static_cast<uint64_t>(height);
  const uint64_t pixel_bytes = static_cast<uint64_t>(width) * 3 * static_cast<uint64_t>(height);
  const uint64_t blocks = raw_size / kStoredBlock + (raw_size % kStoredBlock != 0 ? 1 : 0);
  const uint64_t stream_size = 2 + 5 * blocks + raw_size + 4;
  if (stream_size > kMaxChunk || raw_size > std::numeric_limits<size_t>::max()) {
    return BkPngStatus::too_large;
  }
  if (pixels.size() < pixel_bytes) return BkPngStatus::buffer_too_small;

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
    return BkPngStatus::out_of_memory;
  }
  const bool written = write(head.data(), head.size()) && write(stream.data(), stream.size()) &&
                       write(tail.data(), tail.size());
  return written ? BkPngStatus::ok : BkPngStatus::write_failed;
}

namespace {

// Removes what a failed write left behind; only a regular file, never a device such as
// /dev/full that happened to be the target.
void remove_partial(const std::string& path) {
  if (bk_is_regular_file(path)) bk_remove(path);
}

}  // namespace

bool bk_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& pixels, std::string& error) {
  // The file is opened at the first bytes, so an image that cannot be encoded leaves the
  // folders and any old file alone. Only a regular file is written: a FIFO or a device named
  // as the screenshot is refused without waiting on it (the sampler holds the display while
  // it writes).
  FILE* f = nullptr;
  bool opened = false;
  std::string reason;
  const BkWriteBytes to_file = [&](const unsigned char* data, size_t n) {
    if (!opened) {
      opened = true;
      f = bk_open_regular(path, BkOpenFor::replace, reason, true);
    }
    return f != nullptr && (n == 0 || std::fwrite(data, 1, n, f) == n);
  };
  BkPngStatus status = bk_encode_png_rgb(width, height, pixels, to_file);
  if (f != nullptr) {
    bool closed = std::fflush(f) == 0;
    // A full disk often shows only when the last buffer is flushed on close.
    closed = std::fclose(f) == 0 && closed;
    if (!closed && status == BkPngStatus::ok) status = BkPngStatus::write_failed;
    if (status != BkPngStatus::ok) remove_partial(path);
  }
  static const char* const kWhy[] = {
      "", ": empty image", ": image too large", ": pixel buffer too small", ": out of memory", ""};
  if (status == BkPngStatus::ok) return true;
  error = "cannot write screenshot " + path + kWhy[static_cast<int>(status)];
  // A path below a file system that does not answer is named as such.
  if (f == nullptr && reason == bk_open_watch().no_answer) error += ": " + reason;
  return false;
}
