// Parity with a real X server: the scene drawn through xwin32 is compared pixel by pixel
// with the same scene drawn by the real Xlib on Xvfb at depth 24 (the reference file that
// xwin32_scene_ref of the native build writes; parity.sh makes it and passes its path).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// internal.h first: it brings <windows.h>, whose declarations Xlib's macros would break.
#include "xwin32/internal.h"

#include "tests/xwin32/scene.h"

namespace {

// The most pixels of each cell that may differ from the X server: 0 where GDI's calls give
// X's pixels, else GDI's own rasterisation, measured and stated here with its cause.
const std::map<std::string, int> kBounds = {
    {"points", 0},
    {"lines w0 axes", 0},
    {"lines w0 45deg", 0},
    {"polyline w0", 0},
    // Thin sloped lines: GDI rounds the midpoint ties of its line steps the other way.
    {"star w0", 10},
    {"random lines w0", 6},
    // X draws width 1 as a wide line: no far end pixel, nothing for a zero-length line;
    // the layer draws 1-pixel lines like thin ones, both ends included.
    {"lines w1 axes", 5},
    {"lines w1 45deg", 4},
    {"star w1", 14},
    // Geometric pens place the edges and ends of wide lines by their own rules; joined
    // rectilinear polylines agree.
    {"lines w3 axes", 4},
    {"lines w3 45deg", 64},
    {"star w3", 130},
    {"star w3 axes+45", 72},
    {"polyline w3", 0},
    {"rectangles", 0},
    {"rectangles w3", 0},
    {"fills", 0},
    // Arcs: GDI ends an arc 1 to 2 pixels off at each end; whole ellipses agree.
    {"arcs ccw", 12},
    {"arcs cw", 12},
    {"arcs odd", 6},
    {"ellipses", 0},
    // End points that coincide give one point (X's too); a pie of 1/64 degree whose end
    // points round apart still becomes a sliver of GDI's.
    {"degenerate arcs", 12},
    // Filled arcs: the outline of the width + 1 box adds one edge column and row.
    {"pies ccw", 84},
    {"pies cw", 84},
    {"chords ccw", 64},
    {"chords cw", 64},
    {"discs", 120},
    {"polygons", 0},
    {"clip rectangles", 0},
    {"clip mask", 0},
    {"copies", 0},
    {"images", 0},
};

bool load_reference(const char* path, int* width, int* height, std::vector<uint32_t>* pixels) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char magic[8];
  uint32_t size[2];
  bool ok =
      fread(magic, 1, 8, f) == 8 && memcmp(magic, "FMSCENE1", 8) == 0 && fread(size, 4, 2, f) == 2;
  if (ok) {
    pixels->resize(size_t(size[0]) * size[1]);
    ok = fread(pixels->data(), 4, pixels->size(), f) == pixels->size();
    *width = int(size[0]);
    *height = int(size[1]);
  }
  fclose(f);
  return ok;
}

// Both pictures of one cell side by side: '#' lit, '.' black, '?' other colours, and a
// row of markers under each differing column.
std::string show_cell(const uint32_t* ours, const uint32_t* ref, int stride, int ox, int oy) {
  auto ch = [](uint32_t p) { return p == 0 ? '.' : p == 0xFFFFFF ? '#' : '?'; };
  std::string out = "  xwin32" + std::string(kSceneCellSize - 6, ' ') + "X server\n";
  for (int y = 0; y < kSceneCellSize; y++) {
    std::string a, b, mark;
    for (int x = 0; x < kSceneCellSize; x++) {
      size_t i = size_t(oy + y) * stride + ox + x;
      a += ch(ours[i]);
      b += ch(ref[i]);
      mark += ours[i] == ref[i] ? ' ' : '^';
    }
    out += "  " + a + "  " + b + "  " + mark + "\n";
  }
  return out;
}

}  // namespace

TEST(Parity, SceneMatchesTheXServer) {
  const char* path = getenv("FILLMETER_SCENE_REF");
  if (!path || !*path)
    GTEST_SKIP() << "FILLMETER_SCENE_REF is not set: run this test through parity.sh";
  int width = 0, height = 0;
  std::vector<uint32_t> ref;
  ASSERT_TRUE(load_reference(path, &width, &height, &ref)) << "cannot read " << path;
  ASSERT_EQ(width, scene_width());
  ASSERT_EQ(height, scene_height());

  Display* d = XOpenDisplay(nullptr);
  Pixmap p = XCreatePixmap(d, 1, unsigned(width), unsigned(height), 32);
  draw_scene(d, p, BKXDefaultVisual(d, 0), BKXDefaultDepth(d, 0));
  std::vector<uint32_t> ours(size_t(width) * height);
  {
    XLock lock(g_mu);
    DrawableImpl* impl = find_drawable(p);
    ASSERT_NE(impl, nullptr);
    for (size_t i = 0; i < ours.size(); i++) ours[i] = impl->bits[i] & 0xFFFFFF;
  }
  XCloseDisplay(d);

  std::map<std::string, int> by_group;
  printf("%-20s %-18s %s\n", "cell", "group", "differing pixels");
  for (int i = 0; i < scene_cell_count(); i++) {
    const SceneCell& c = scene_cell(i);
    int ox = (i % kSceneColumns) * kSceneCellSize, oy = (i / kSceneColumns) * kSceneCellSize;
    int diff = 0;
    for (int y = 0; y < kSceneCellSize; y++)
      for (int x = 0; x < kSceneCellSize; x++) {
        size_t k = size_t(oy + y) * width + ox + x;
        diff += ours[k] != ref[k];
      }
    by_group[c.group] += diff;
    printf("%-20s %-18s %d\n", c.name, c.group, diff);
    auto bound = kBounds.find(c.name);
    ASSERT_NE(bound, kBounds.end()) << "no bound for " << c.name;
    EXPECT_LE(diff, bound->second) << c.name << "\n"
                                   << show_cell(ours.data(), ref.data(), width, ox, oy);
  }
  printf("\n%-18s %s\n", "group", "differing pixels (all cells)");
  for (const auto& g : by_group) printf("%-18s %d\n", g.first.c_str(), g.second);
}
