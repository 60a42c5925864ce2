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
#include "xwin32/win32/internal.h"

#include "tests/xwin32/scene.h"

namespace {

// Where a cell's pixels may differ from the X server's: nowhere (GDI's calls give X's
// pixels), or only within one or two pixels of an outline of the X server's picture (a
// pixel beside one of another value), never inside a shape or away from it. GDI's own
// rasterisation places an edge or an end a pixel off (one), or the tip of a chord or of a
// miter a little further (two).
enum Where { kNowhere = 0, kOnEdges = 1, kNearEdges = 2 };

// The most pixels of each cell that may differ, and where, measured and stated here with
// their cause.
const struct Bound {
  const char* name;
  int most;
  Where where;
} kBounds[] = {
    {"points", 0, kNowhere},
    {"lines w0 axes", 0, kNowhere},
    {"lines w0 45deg", 0, kNowhere},
    {"polyline w0", 0, kNowhere},
    // Thin sloped lines: GDI rounds the midpoint ties of its line steps the other way.
    {"star w0", 8, kOnEdges},
    {"random lines w0", 4, kOnEdges},
    // X draws width 1 as a wide line whose ends are cut square across the line's own
    // direction; GDI's cosmetic pen ends on whole pixels.
    {"lines w1 axes", 4, kOnEdges},
    {"lines w1 45deg", 6, kOnEdges},
    {"star w1", 12, kOnEdges},
    // Geometric pens place the edges and ends of wide lines by their own rules; joined
    // rectilinear polylines agree.
    {"lines w3 axes", 0, kNowhere},
    {"lines w3 45deg", 56, kOnEdges},
    {"star w3", 122, kOnEdges},
    {"star w3 axes+45", 60, kOnEdges},
    {"polyline w3", 0, kNowhere},
    {"rectangles", 0, kNowhere},
    {"rectangles w3", 0, kNowhere},
    {"fills", 0, kNowhere},
    // Thin arcs are GDI's ellipse, which agrees with X's, through the sector between the
    // rays to the pixels nearest the ends; X ends them a pixel further or shorter.
    {"arcs ccw", 2, kOnEdges},
    {"arcs cw", 2, kOnEdges},
    // X ends a thin arc of an ellipse at an exact multiple of 45 degrees apart from where it
    // ends at the angles beside it, here two pixels short.
    {"arcs odd", 2, kNearEdges},
    {"ellipses", 0, kNowhere},
    // End points that round to the same pixel give that pixel (X's too), filled nothing.
    {"degenerate arcs", 0, kNowhere},
    // Filled arcs and wide outlines are X's areas, found by X's rules.
    {"pies ccw", 0, kNowhere},
    {"pies cw", 0, kNowhere},
    {"chords ccw", 0, kNowhere},
    {"chords cw", 0, kNowhere},
    {"discs", 0, kNowhere},
    {"polygons", 0, kNowhere},
    {"clip rectangles", 0, kNowhere},
    {"clip mask", 0, kNowhere},
    {"copies", 0, kNowhere},
    {"images", 0, kNowhere},
    // Near-full turns leave out the sliver between the ends, as X does.
    {"near-full arcs", 0, kNowhere},
    {"near-full pies", 0, kNowhere},
    {"near-full chords", 0, kNowhere},
    // Across the drawable's edges, from near X's largest coordinates and sizes, and from
    // values beyond them that Xlib cuts to 16 bits: the same rules as inside it. GDI's thin
    // sloped lines step as inside it too.
    {"edge lines", 5, kOnEdges},
    {"edge rectangles", 0, kNowhere},
    {"edge arcs", 0, kNowhere},
    {"huge pies", 0, kNowhere},
    {"huge disc", 0, kNowhere},
    {"beyond 16 bits", 39, kOnEdges},
    // Caps and joins of wide lines; GDI's miter limit cuts an acute join's tip elsewhere.
    {"caps", 70, kOnEdges},
    {"joins", 68, kNearEdges},
    // Short arcs of 1 to 20 degrees end as the thin arcs above; on small boxes X also draws
    // nothing for some of them.
    {"short arcs ccw", 35, kOnEdges},
    {"short arcs cw", 24, kNearEdges},
    // The edges of a rounded outline meet its corner arcs as on X, thin and wide.
    {"rounded outlines", 0, kNowhere},
    // Lines of no length are their caps; boxes of no width or height draw X's line or
    // nothing. X's miter on a box of no width at width 1 reaches a pixel further down.
    {"zero-length lines", 0, kNowhere},
    {"degenerate boxes", 1, kOnEdges},
    // Pies of a degree or two are X's slivers of pixel centres between the rays.
    {"small pies", 0, kNowhere},
    {"small pies 40", 0, kNowhere},
    // The smallest boxes: whole ellipses and arcs of almost no extent as on X; thin arcs of
    // part of a turn take GDI's pixels of the tiny ellipse, a pixel beside X's.
    {"tiny arcs", 0, kNowhere},
    {"tiny arcs part", 10, kOnEdges},
    {"tiny arcs short", 0, kNowhere},
};

const Bound* bound_of(const char* name) {
  for (const Bound& b : kBounds)
    if (strcmp(b.name, name) == 0) return &b;
  return nullptr;
}

// True when the reference pixel (x, y) of a cell lies within `reach` steps (diagonals
// included) of a pixel of the cell with another value.
bool near_edge(const uint32_t* ref, int stride, int ox, int oy, int x, int y, int reach) {
  const uint32_t v = ref[size_t(oy + y) * stride + ox + x];
  for (int dy = -reach; dy <= reach; dy++)
    for (int dx = -reach; dx <= reach; dx++) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kSceneCellSize || ny >= kSceneCellSize) continue;
      if (ref[size_t(oy + ny) * stride + ox + nx] != v) return true;
    }
  return false;
}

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
// marker beside each row under each differing pixel: '^' where it may differ, '!' where not.
std::string show_cell(const uint32_t* ours, const uint32_t* ref, int stride, int ox, int oy,
                      int reach) {
  auto ch = [](uint32_t p) { return p == 0 ? '.' : p == 0xFFFFFF ? '#' : '?'; };
  std::string out = "  xwin32" + std::string(kSceneCellSize - 6, ' ') + "X server\n";
  for (int y = 0; y < kSceneCellSize; y++) {
    std::string a, b, mark;
    for (int x = 0; x < kSceneCellSize; x++) {
      size_t i = size_t(oy + y) * stride + ox + x;
      a += ch(ours[i]);
      b += ch(ref[i]);
      if (ours[i] == ref[i]) {
        mark += ' ';
      } else {
        mark += near_edge(ref, stride, ox, oy, x, y, reach) ? '^' : '!';
      }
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
  printf("%-20s %-18s %s\n", "cell", "group", "differing pixels (where they may not)");
  for (int i = 0; i < scene_cell_count(); i++) {
    const SceneCell& c = scene_cell(i);
    const Bound* bound = bound_of(c.name);
    ASSERT_NE(bound, nullptr) << "no bound for " << c.name;
    const int reach = int(bound->where);
    int ox = (i % kSceneColumns) * kSceneCellSize, oy = (i / kSceneColumns) * kSceneCellSize;
    int diff = 0, misplaced = 0;
    for (int y = 0; y < kSceneCellSize; y++)
      for (int x = 0; x < kSceneCellSize; x++) {
        size_t k = size_t(oy + y) * width + ox + x;
        if (ours[k] == ref[k]) continue;
        diff++;
        misplaced += reach == 0 || !near_edge(ref.data(), width, ox, oy, x, y, reach);
      }
    by_group[c.group] += diff;
    printf("%-20s %-18s %d (%d)\n", c.name, c.group, diff, misplaced);
    const std::string shown = show_cell(ours.data(), ref.data(), width, ox, oy, reach);
    EXPECT_LE(diff, bound->most) << c.name << "\n" << shown;
    EXPECT_EQ(misplaced, 0) << c.name << "\n" << shown;
  }
  printf("\n%-18s %s\n", "group", "differing pixels (all cells)");
  for (const auto& g : by_group) printf("%-18s %d\n", g.first.c_str(), g.second);
}
