// Planning a cached card's draw: which parts of its raster must be read back and blended,
// and which are rows of one opaque colour that can be filled without looking at the
// destination. Worked out once, when the card enters the cache.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/core/card_raster.h"

namespace {

// A row's run of one opaque colour narrower than this is read with the rest of the row: the
// fill would cost more requests than the pixels it saves.
constexpr int kLeastFillRun = 16;

// What a group of rows with boxes of its own costs in requests, counted in pixels read.
constexpr int64_t kGroupCost = 1024;

// Groups of rows looked back over when the lit box is cut (bounds the work for huge cards).
constexpr size_t kGroupLookback = 64;

// The raster's box of pixels with any alpha.
void find_lit(xf::CachedCard& card) {
  int left = card.width, top = card.height, right = 0, bottom = 0;
  for (int y = 0; y < card.height; ++y) {
    const uint32_t* row = card.pixels.data() + static_cast<size_t>(y) * size_t(card.width);
    int first = 0;
    while (first < card.width && (row[first] >> 24) == 0) ++first;
    if (first == card.width) continue;
    int last = card.width - 1;
    while ((row[last] >> 24) == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  if (right <= left) left = top = right = bottom = 0;
  card.lit_left = left;
  card.lit_top = top;
  card.lit_right = right;
  card.lit_bottom = bottom;
}

}  // namespace

// Cuts the lit box into fill and read boxes. Every lit row has, around the middle column,
// a run of one opaque colour (the card's interior) or none; rows are grouped, top to bottom,
// so that each group fills the run its rows have in common and reads what lies left and
// right of it, or reads its rows whole. The grouping is the one that reads the fewest
// pixels, with each group charged for its requests.
void xf::plan_card(CachedCard& card) {
  find_lit(card);
  card.fills.clear();
  card.reads.clear();
  const int left = card.lit_left, right = card.lit_right;
  if (right <= left) return;
  const int mid = left + (right - left) / 2;

  // Runs of equal rows: [first, last) with the common run [a, b), empty when a >= b.
  struct Rows {
    int first, last, a, b;
  };
  std::vector<Rows> rows;
  for (int y = card.lit_top; y < card.lit_bottom; ++y) {
    const uint32_t* row = card.pixels.data() + static_cast<size_t>(y) * size_t(card.width);
    int a = mid, b = mid;
    const uint32_t p = row[mid];
    if ((p >> 24) == 255) {
      while (a > left && row[a - 1] == p) --a;
      b = mid + 1;
      while (b < right && row[b] == p) ++b;
      if (b - a < kLeastFillRun) a = b = mid;
    }
    if (!rows.empty() && rows.back().a == a && rows.back().b == b) {
      rows.back().last = y + 1;
    } else {
      rows.push_back(Rows{y, y + 1, a, b});
    }
  }

  // best[i]: the least cost of rows[0, i); from[i]: where its last group starts.
  const size_t n = rows.size();
  std::vector<int64_t> best(n + 1, 0);
  std::vector<size_t> from(n + 1, 0);
  auto group_cost = [&](size_t j, size_t i, int& a, int& b) {
    a = left;
    b = right;
    for (size_t k = j; k < i; ++k) {
      a = std::max(a, rows[k].a);
      b = std::min(b, rows[k].b);
    }
    const int64_t height = rows[i - 1].last - rows[j].first;
    if (a >= b) return int64_t{right - left} * height + kGroupCost / 2;
    return int64_t{a - left + right - b} * height + kGroupCost;
  };
  for (size_t i = 1; i <= n; ++i) {
    best[i] = INT64_MAX;
    for (size_t j = i - 1;; --j) {
      int a = 0, b = 0;
      const int64_t cost = best[j] + group_cost(j, i, a, b);
      if (cost < best[i]) {
        best[i] = cost;
        from[i] = j;
      }
      if (j == 0 || i - j >= kGroupLookback) break;
    }
  }
  std::vector<std::pair<size_t, size_t>> groups;
  for (size_t i = n; i > 0; i = from[i]) groups.emplace_back(from[i], i);
  std::reverse(groups.begin(), groups.end());
  for (const auto& g : groups) {
    int a = 0, b = 0;
    group_cost(g.first, g.second, a, b);
    const int top = rows[g.first].first, bottom = rows[g.second - 1].last;
    if (a >= b) {
      card.reads.push_back(xf::CardBox{left, top, right, bottom});
      continue;
    }
    if (a > left) card.reads.push_back(xf::CardBox{left, top, a, bottom});
    card.fills.push_back(xf::CardBox{a, top, b, bottom});
    if (right > b) card.reads.push_back(xf::CardBox{b, top, right, bottom});
  }
}
