// The PNG encoder: the bytes its write callback gets, and the files bk_write_png_rgb makes
// of them. Every PNG is decoded by an independent reader, png_check.py with Python's zlib,
// never by our own code: the program leaves each one in the folder BK_PNG_HANDOVER names,
// with the pixels it must hold and the reader's line for it, and png_check.py --run, which
// starts the program, checks them when it ends. So the Windows build's program, which runs
// under Wine and cannot start Python, is checked by the same reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "tests/scratch_folder.h"
#include "toolkit/core/core.h"

namespace {

namespace fs = std::filesystem;

// An image in which every pixel differs from its neighbours in every channel, so that a
// swapped channel, a flipped row or a shifted column shows.
std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      px.push_back(static_cast<uint8_t>(x * 7 + y * 3));
      px.push_back(static_cast<uint8_t>(y * 11 + x));
      px.push_back(static_cast<uint8_t>((x ^ y) * 5 + 1));
    }
  }
  return px;
}

bool exists(const std::string& path) { return fs::exists(fs::u8path(path)); }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Leaves the PNG bytes png for the reader as case name, with the pixels they must decode to
// and the line it must print for them: "WIDTH HEIGHT" and the stored blocks' lengths.
void hand_over(const std::string& name, const std::vector<uint8_t>& png,
               const std::vector<uint8_t>& pixels, const std::string& line) {
  const char* folder = std::getenv("BK_PNG_HANDOVER");
  ASSERT_NE(folder, nullptr)
      << "no reader takes the PNGs: run this program with png_check.py --run";
  const std::string base = std::string(folder) + "/" + name;
  write_bytes(base + ".png", png);
  write_bytes(base + ".rgb", pixels);
  write_bytes(base + ".want", std::vector<uint8_t>(line.begin(), line.end()));
}

// The pieces the encoder handed to its callback, in the order they came.
struct Collected {
  BkPngStatus status = BkPngStatus::ok;
  std::vector<std::vector<uint8_t>> pieces;
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// Encodes through a callback that keeps every piece and refuses the piece numbered refuse
// (counted from 0; -1 takes them all).
Collected encode(int32_t w, int32_t h, const std::vector<uint8_t>& px, int refuse = -1) {
  Collected c;
  c.status = bk_encode_png_rgb(w, h, px, [&](const unsigned char* data, size_t n) {
    c.pieces.emplace_back(data, data + n);
    return static_cast<int>(c.pieces.size()) - 1 != refuse;
  });
  return c;
}

struct BlockCase {
  int w, h;
  const char* blocks;  // stored block lengths; R = h * (1 + 3w) raw bytes
};
const BlockCase kBlockCases[] = {
    {1, 1, "4"},
    {6, 5, "95"},
    {100, 100, "30100"},
    {200, 200, "65535,54665"},
    {1456, 15, "65535"},        // R = 65535: one block
    {85, 256, "65535,1"},       // R = 65536: two
    {1456, 30, "65535,65535"},  // exactly two full blocks
};

std::string size_name(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

std::string reader_line(const BlockCase& c) {
  return std::to_string(c.w) + " " + std::to_string(c.h) + " " + c.blocks;
}

TEST(Png, DecodesToTheSamePixelsAcrossBlockBoundaries) {
  const std::string path = scratch_path("p.png");
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(size_name(c.w, c.h));
    std::string err;
    const std::vector<uint8_t> px = pattern(c.w, c.h);
    ASSERT_TRUE(bk_write_png_rgb(path, c.w, c.h, px, err)) << err;
    hand_over("file-" + size_name(c.w, c.h), file_bytes(path), px, reader_line(c));
  }
}

TEST(Png, OnePixelFileIsExactly72Bytes) {
  const std::string path = scratch_path("red.png");
  std::string err;
  ASSERT_TRUE(bk_write_png_rgb(path, 1, 1, {255, 0, 0}, err)) << err;
  const std::vector<uint8_t> f = file_bytes(path);
  ASSERT_EQ(f.size(), 72u);
  // IDAT: length 15, then the zlib header, one final stored block of 4 bytes (filter 0
  // and the pixel) and the Adler-32 of those 4 bytes (s1 = 256, s2 = 769).
  const std::vector<uint8_t> idat = {0,    0,    0,    15,   'I',  'D',  'A',  'T',
                                     0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00,
                                     0xFF, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 33, f.begin() + 33 + 23), idat);
  hand_over("red", f, {255, 0, 0}, "1 1 4");
}

TEST(Png, CreatesMissingDirectoriesAndReplacesFiles) {
  const std::string path = scratch_path("shots/today/w.png");
  std::string err;
  ASSERT_TRUE(bk_write_png_rgb(path, 6, 5, pattern(6, 5), err)) << err;
  EXPECT_TRUE(exists(scratch_path("shots")));
  EXPECT_TRUE(exists(scratch_path("shots/today")));
  const size_t big = file_bytes(path).size();
  ASSERT_TRUE(bk_write_png_rgb(path, 1, 1, {1, 2, 3}, err)) << err;
  EXPECT_LT(file_bytes(path).size(), big);
  hand_over("replaced", file_bytes(path), {1, 2, 3}, "1 1 4");
}

// The file writer's own callback fails when the file cannot be opened or written, and the
// writer reports it.
TEST(Png, FailuresLeaveNoFileAndSaySo) {
  const std::string dir = scratch_path("fail");
  fs::create_directories(fs::u8path(dir));
  write_bytes(scratch_path("fail/file"), {'x'});
  struct Case {
    std::string path;
    int size;
  };
  std::vector<Case> cases = {
      {scratch_path("fail/file/sub/x.png"), 100},  // the directory cannot be made
      {dir, 100},                                  // a directory, not a file
  };
#ifndef _WIN32
  cases.push_back({"/dev/full", 100});  // opens, but no write reaches a disk
  cases.push_back({"/dev/full", 1});    // small enough to fail only when flushed
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << " " << c.size);
    std::string err;
    EXPECT_FALSE(bk_write_png_rgb(c.path, c.size, c.size, pattern(c.size, c.size), err));
    EXPECT_EQ(err, "cannot write screenshot " + c.path);
  }
  EXPECT_FALSE(exists(scratch_path("fail/file/sub")));
  EXPECT_TRUE(fs::is_directory(fs::u8path(dir)));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);  // the device itself is left alone
  EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
}

#ifndef _WIN32
TEST(Png, AWriteCutShortRemovesThePartialFile) {
  const std::string path = scratch_path("cut.png");
  // A file size limit cuts the writes short, as a full disk would.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string err;
  const bool ok = bk_write_png_rgb(path, 100, 100, pattern(100, 100), err);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot write screenshot " + path);
  EXPECT_FALSE(exists(path));
}
#endif

struct RefusedCase {
  int32_t w, h;
  size_t buffer;
  BkPngStatus status;
  const char* reason;
};
const RefusedCase kRefused[] = {
    {0, 5, 0, BkPngStatus::empty_image, ": empty image"},
    {5, 0, 0, BkPngStatus::empty_image, ": empty image"},
    {-1, -1, 3, BkPngStatus::empty_image, ": empty image"},
    // 65536 x 65536 x 3 wraps to 0 in 32 bits; the stream would not fit one chunk.
    {65536, 65536, 0, BkPngStatus::too_large, ": image too large"},
    {2147483647, 2147483647, 0, BkPngStatus::too_large, ": image too large"},
    {10, 10, 299, BkPngStatus::buffer_too_small, ": pixel buffer too small"},
};

TEST(Png, SizesThatCannotBeWrittenAreRefusedUnwrapped) {
  const std::string path = scratch_path("n.png");
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(size_name(c.w, c.h));
    std::string err;
    EXPECT_FALSE(bk_write_png_rgb(path, c.w, c.h, std::vector<uint8_t>(c.buffer, 7), err));
    EXPECT_EQ(err, "cannot write screenshot " + path + c.reason);
    EXPECT_FALSE(exists(path));
  }
}

TEST(PngCallback, RefusedSizesNeverCallIt) {
  for (const RefusedCase& c : kRefused) {
    SCOPED_TRACE(size_name(c.w, c.h));
    const Collected got = encode(c.w, c.h, std::vector<uint8_t>(c.buffer, 7));
    EXPECT_EQ(got.status, c.status);
    EXPECT_TRUE(got.pieces.empty());
  }
}

TEST(PngCallback, BytesArriveInOrderAndAreTheFilesBytes) {
  const std::string path = scratch_path("c.png");
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(size_name(c.w, c.h));
    const std::vector<uint8_t> px = pattern(c.w, c.h);
    const Collected got = encode(c.w, c.h, px);
    ASSERT_EQ(got.status, BkPngStatus::ok);
    std::string err;
    ASSERT_TRUE(bk_write_png_rgb(path, c.w, c.h, px, err)) << err;
    const std::vector<uint8_t> joined = got.joined();
    EXPECT_EQ(joined, file_bytes(path));
    hand_over("callback-" + size_name(c.w, c.h), joined, px, reader_line(c));
  }
}

TEST(PngCallback, AFalseReturnStopsTheEncoding) {
  const std::vector<uint8_t> px = pattern(200, 200);
  const size_t pieces = encode(200, 200, px).pieces.size();
  for (size_t refuse = 0; refuse < pieces; ++refuse) {
    SCOPED_TRACE(::testing::Message() << "refusing piece " << refuse << " of " << pieces);
    const Collected got = encode(200, 200, px, static_cast<int>(refuse));
    EXPECT_EQ(got.status, BkPngStatus::write_failed);
    // Nothing is handed over after the refused piece.
    EXPECT_EQ(got.pieces.size(), refuse + 1);
  }
}

}  // namespace
