// The PNG writer over random sizes and pixels; every file written is read back by the
// small decoder below and compared with the pixels given.
// The decoder is this target's own and shares nothing with the writer: the CRC bit by
// bit, Adler-32 byte by byte, the chunks in order, the zlib header, stored blocks only
// (the writer never compresses), filter type 0 on every row.
// Oracles: a size below 1 or a buffer too small is refused with no file left behind; any
// other image decodes to exactly its pixels.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common.h"
#include "toolkit/brisk.h"

namespace {

// The decoder is the oracle, not code under test: coverage of its loops only slows the
// fuzzer down.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))

NOT_FUZZED uint32_t crc_bitwise(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Decodes an 8-bit RGB PNG of stored zlib blocks into rgb; aborts on anything else.
NOT_FUZZED void decode(const std::string& file, int32_t& width, int32_t& height,
                       std::vector<uint8_t>& rgb) {
  using fuzz::check;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  const size_t n = file.size();
  static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  check(n >= 8 && std::memcmp(p, kSignature, 8) == 0, "PNG signature");
  size_t pos = 8;
  std::string idat;
  bool ihdr = false, iend = false;
  while (pos < n) {
    check(n - pos >= 12, "a whole chunk");
    const uint32_t len = be32(p + pos);
    check(len <= n - pos - 12, "chunk length within the file");
    const std::string type(reinterpret_cast<const char*>(p + pos + 4), 4);
    check(crc_bitwise(p + pos + 4, len + 4) == be32(p + pos + 8 + len), "chunk CRC");
    const unsigned char* d = p + pos + 8;
    if (type == "IHDR") {
      check(!ihdr && pos == 8 && len == 13, "IHDR first, 13 bytes");
      width = static_cast<int32_t>(be32(d));
      height = static_cast<int32_t>(be32(d + 4));
      check(d[8] == 8 && d[9] == 2 && d[10] == 0 && d[11] == 0 && d[12] == 0,
            "8-bit RGB, deflate, filter 0, no interlace");
      ihdr = true;
    } else if (type == "IDAT") {
      check(ihdr && !iend, "IDAT after IHDR");
      idat.append(reinterpret_cast<const char*>(d), len);
    } else if (type == "IEND") {
      check(len == 0, "IEND empty");
      iend = true;
    } else {
      check(false, "only IHDR, IDAT and IEND");
    }
    pos += 12 + len;
    if (iend) break;
  }
  check(iend && pos == n, "IEND last");
  const auto* z = reinterpret_cast<const unsigned char*>(idat.data());
  const size_t zn = idat.size();
  check(zn >= 6 && (z[0] & 0x0F) == 8 && (z[0] * 256 + z[1]) % 31 == 0 && !(z[1] & 0x20),
        "zlib header");
  std::string raw;
  size_t zp = 2;
  for (bool last = false; !last;) {
    check(zp + 5 <= zn, "a whole stored block header");
    last = z[zp] & 1;
    check((z[zp] >> 1 & 3) == 0, "stored blocks only");
    const unsigned len = z[zp + 1] | z[zp + 2] << 8;
    const unsigned nlen = z[zp + 3] | z[zp + 4] << 8;
    check((len ^ 0xFFFFu) == nlen, "LEN and NLEN agree");
    zp += 5;
    check(len <= zn - zp, "block within the stream");
    raw.append(reinterpret_cast<const char*>(z + zp), len);
    zp += len;
  }
  check(zn - zp == 4, "Adler-32 ends the stream");
  uint32_t s1 = 1, s2 = 0;
  for (unsigned char c : raw) {
    s1 = (s1 + c) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  check(be32(z + zp) == (s2 << 16 | s1), "Adler-32");
  check(width > 0 && height > 0, "a size of at least 1x1");
  const size_t row = 1 + size_t(width) * 3;
  check(raw.size() == row * size_t(height), "one filter byte and 3 bytes a pixel per row");
  rgb.clear();
  for (int32_t y = 0; y < height; ++y) {
    check(raw[row * size_t(y)] == 0, "filter type 0");
    rgb.insert(rgb.end(), raw.begin() + row * size_t(y) + 1, raw.begin() + row * size_t(y + 1));
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch("png");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Sizes from -2 up; most stay small so that each run is quick, flag bit 8 lets them
  // cross the 65535-byte block boundary, and flag bit 1 asks for sizes too large to write.
  const uint8_t flags = data[4];
  int32_t width = int32_t((data[0] | data[1] << 8) % 1200) - 2;
  int32_t height = int32_t((data[2] | data[3] << 8) % 1200) - 2;
  const int64_t most = flags & 8 ? 40000 : 2000;
  if (width > 0 && height > 0 && int64_t(width) * height > most) {
    height = static_cast<int32_t>(most / width);
    if (height == 0) width = static_cast<int32_t>(most), height = 1;
  }
  if (flags & 2) {
    width = 0x7FFFFFFF - (data[0] & 7);
    height = 0x10000 + data[2];
  }
  const int64_t want = width > 0 && height > 0 && !(flags & 2) ? int64_t(width) * height * 3 : 0;
  const bool short_buffer = (flags & 1) && want > 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(short_buffer ? want - 1 : want));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = size > 5 ? data[5 + i % (size - 5)] : 0;

  const std::string path = flags & 4 ? "shots/deeper/shot.png" : "shot.png";
  std::remove(path.c_str());
  std::string error;
  const bool ok = bk_write_png_rgb(path, width, height, pixels, error);
  const bool refusable = width < 1 || height < 1 || short_buffer || (flags & 2);
  if (!ok) {
    fuzz::check(refusable, "only a bad size or too few pixels are refused");
    fuzz::check(error.rfind("cannot write screenshot " + path, 0) == 0,
                "the refusal names the file");
    fuzz::check(!exists(path), "a refused image leaves no file");
    return 0;
  }
  fuzz::check(!refusable, "a bad size or too few pixels are refused");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  decode(s.str(), w, h, rgb);
  fuzz::check(w == width && h == height, "the size read back");
  fuzz::check(rgb == pixels, "the pixels read back");
  return 0;
}
