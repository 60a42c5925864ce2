// GC records: their defaults, the fields each value mask bit copies in and reads back, and
// the clip setters.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "xwin32/core/core.h"

// Works on GC records without a display: each test makes a GC, changes it through a value mask or
// a setter, and reads the _XGC fields directly. Unwanted side effects are caught by comparing
// fields with those of a default record. Clip mask and clip rectangles replace each other, so the
// latest call to set either one decides which is in force. Setters return 1 even for a null GC,
// while XChangeGC and XGetGCValues return 0 for null arguments.
TEST(GcState, NewGcHasXlibDefaults) {
  GC g = XCreateGC(nullptr, 1, 0, nullptr);
  EXPECT_EQ(g->foreground, 0x000000u);
  EXPECT_EQ(g->background, 0xFFFFFFu);
  // In Xlib a width of 0 is a valid setting that asks for a thin line, not for no line.
  EXPECT_EQ(g->line_width, 0);
  EXPECT_EQ(g->line_style, LineSolid);
  EXPECT_EQ(g->cap_style, CapButt);
  EXPECT_EQ(g->join_style, JoinMiter);
  EXPECT_EQ(g->function, GXcopy);
  EXPECT_EQ(g->arc_mode, ArcPieSlice);
  EXPECT_EQ(g->font, 0u);
  EXPECT_EQ(g->clip_mask, 0u);
  EXPECT_FALSE(g->has_clip_rects);
  XFreeGC(nullptr, g);
}

// Each mask bit copies exactly its own member; other bits are ignored.
TEST(GcState, ChangeGcCopiesTheMaskedMembers) {
  // The values for supported bits differ from those of a new GC, because copying a value equal to
  // the default could not be told from copying nothing.
  XGCValues v = {};
  v.function = GXxor;
  v.foreground = 0x010203;
  v.background = 0x040506;
  v.line_width = 7;
  v.line_style = LineOnOffDash;
  v.cap_style = CapRound;
  v.join_style = JoinBevel;
  v.font = 42;
  v.clip_x_origin = 11;
  v.clip_y_origin = 12;
  v.clip_mask = 5;
  v.arc_mode = ArcChord;
  v.fill_style = FillTiled;
  v.plane_mask = 0x0F;

  // Each predicate asks whether one field holds its value from v. The same table thus checks the
  // bit under test and, through the other rows, that nothing else moved.
  const struct {
    unsigned long mask;
    std::function<bool(const _XGC&)> changed;
  } kCases[] = {
      {GCFunction, [](const _XGC& g) { return g.function == GXxor; }},
      {GCForeground, [](const _XGC& g) { return g.foreground == 0x010203; }},
      {GCBackground, [](const _XGC& g) { return g.background == 0x040506; }},
      {GCLineWidth, [](const _XGC& g) { return g.line_width == 7; }},
      {GCLineStyle, [](const _XGC& g) { return g.line_style == LineOnOffDash; }},
      {GCCapStyle, [](const _XGC& g) { return g.cap_style == CapRound; }},
      {GCJoinStyle, [](const _XGC& g) { return g.join_style == JoinBevel; }},
      {GCFont, [](const _XGC& g) { return g.font == 42; }},
      {GCClipXOrigin, [](const _XGC& g) { return g.clip_x_origin == 11; }},
      {GCClipYOrigin, [](const _XGC& g) { return g.clip_y_origin == 12; }},
      {GCClipMask, [](const _XGC& g) { return g.clip_mask == 5; }},
      {GCArcMode, [](const _XGC& g) { return g.arc_mode == ArcChord; }},
  };
  const _XGC defaults;
  // Skips the row whose mask is given and requires the others to answer as they do for a default
  // record. A mask of 0 matches no row, so then the whole table is checked.
  auto same_as_defaults_except = [&](const _XGC& g, unsigned long mask) {
    for (const auto& c : kCases)
      if (c.mask != mask && c.changed(g) != c.changed(defaults)) return false;
    return true;
  };
  // A new GC for each row keeps one row's change from showing up in the next.
  for (const auto& c : kCases) {
    GC g = XCreateGC(nullptr, 1, 0, nullptr);
    EXPECT_EQ(XChangeGC(nullptr, g, c.mask, &v), 1);
    EXPECT_TRUE(c.changed(*g)) << "mask " << std::hex << c.mask;
    EXPECT_TRUE(same_as_defaults_except(*g, c.mask)) << "mask " << std::hex << c.mask;
    XFreeGC(nullptr, g);
  }
  // XCreateGC takes a mask and values as XChangeGC does, so the same rule is checked on that path
  // too.
  GC g = XCreateGC(nullptr, 1, GCPlaneMask | GCFillStyle | GCTile | GCDashList, &v);
  EXPECT_TRUE(same_as_defaults_except(*g, 0)) << "unsupported bits change nothing";

  GC both = XCreateGC(nullptr, 1, GCForeground | GCLineWidth, &v);
  EXPECT_EQ(both->foreground, 0x010203u);
  EXPECT_EQ(both->line_width, 7);
  EXPECT_EQ(XChangeGC(nullptr, nullptr, GCForeground, &v), 0);
  EXPECT_EQ(XChangeGC(nullptr, both, GCForeground, nullptr), 0);

  // What XChangeGC set, XGetGCValues gives back; the clip mask cannot be read back.
  const unsigned long readable = GCFunction | GCForeground | GCBackground | GCLineWidth |
                                 GCLineStyle | GCCapStyle | GCJoinStyle | GCFont | GCClipXOrigin |
                                 GCClipYOrigin | GCArcMode;
  GC all = XCreateGC(nullptr, 1, readable, &v);
  XGCValues back{};
  EXPECT_EQ(XGetGCValues(nullptr, all, readable, &back), 1);
  // Both tuples must list the members in the same order, since they are compared position by
  // position.
  EXPECT_EQ(std::make_tuple(back.function, back.foreground, back.background, back.line_width,
                            back.line_style, back.cap_style, back.join_style, back.font,
                            back.clip_x_origin, back.clip_y_origin, back.arc_mode),
            std::make_tuple(v.function, v.foreground, v.background, v.line_width, v.line_style,
                            v.cap_style, v.join_style, v.font, v.clip_x_origin, v.clip_y_origin,
                            v.arc_mode));
  // One bit that cannot be read fails the whole call, although the foreground beside it is
  // readable.
  EXPECT_EQ(XGetGCValues(nullptr, all, GCForeground | GCClipMask, &back), 0);
  EXPECT_EQ(XGetGCValues(nullptr, nullptr, GCForeground, &back), 0);
  EXPECT_EQ(XGetGCValues(nullptr, all, GCForeground, nullptr), 0);
}

// Follows one GC through a chain of clip calls. Each step starts from the state the previous one
// left, so steps cannot be reordered or removed singly.
TEST(GcState, ClipSettersSwitchBetweenMaskAndRectangles) {
  GC g = XCreateGC(nullptr, 1, 0, nullptr);
  XRectangle r[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // A mask has to be in place first, or the zero checked after the next call would prove nothing.
  EXPECT_EQ(XSetClipMask(nullptr, g, 9), 1);
  EXPECT_EQ(XSetClipRectangles(nullptr, g, 3, 4, r, 2, YXBanded), 1);
  EXPECT_EQ(g->clip_mask, 0u) << "rectangles clear the mask";
  EXPECT_TRUE(g->has_clip_rects);
  EXPECT_EQ(g->clip_x_origin, 3);
  EXPECT_EQ(g->clip_y_origin, 4);
  ASSERT_EQ(g->clip_rects.size(), 2u);
  EXPECT_EQ(g->clip_rects[1].width, 7);
  // The array stays the caller's, who may reuse it as soon as the call returns.
  r[1].width = 99;
  EXPECT_EQ(g->clip_rects[1].width, 7) << "the GC keeps its own copy";

  // A negative count or a missing array is refused and leaves the GC as it was.
  EXPECT_EQ(XSetClipRectangles(nullptr, g, 8, 8, r, -1, Unsorted), 0);
  EXPECT_EQ(XSetClipRectangles(nullptr, g, 8, 8, nullptr, 2, Unsorted), 0);
  // The refused calls passed an origin of 8, 8, so finding 3 here shows that the origin was not
  // stored before the arguments were refused.
  EXPECT_EQ(g->clip_x_origin, 3);
  EXPECT_EQ(g->clip_rects.size(), 2u);
  EXPECT_TRUE(g->has_clip_rects);

  EXPECT_EQ(XSetClipOrigin(nullptr, g, -1, -2), 1);
  EXPECT_EQ(g->clip_x_origin, -1);
  EXPECT_EQ(g->clip_y_origin, -2);
  EXPECT_EQ(XSetClipMask(nullptr, g, None), 1);
  EXPECT_FALSE(g->has_clip_rects) << "a mask (even None) clears the rectangles";
  XGCValues v = {};
  // Rectangles are set again because the mask above removed them. The mask in v is 0, so it is the
  // GCClipMask bit itself that drops them, not a nonzero value.
  XSetClipRectangles(nullptr, g, 0, 0, r, 1, Unsorted);
  XChangeGC(nullptr, g, GCClipMask, &v);
  EXPECT_FALSE(g->has_clip_rects);

  // Setters on a null GC or a freed one do nothing and still succeed.
  EXPECT_EQ(XSetForeground(nullptr, nullptr, 1), 1);
  EXPECT_EQ(XSetClipRectangles(nullptr, nullptr, 0, 0, r, 1, Unsorted), 1);
  XFreeGC(nullptr, g);
  // From here g is a stale pointer that serves only as a handle. A setter still returns 1 for it;
  // XFreeGC is the call that reports the difference.
  EXPECT_EQ(XSetLineAttributes(nullptr, g, 3, LineSolid, CapButt, JoinMiter), 1);
  EXPECT_EQ(XFreeGC(nullptr, g), 0) << "already freed";
}

namespace {

// A record's state, for comparing two records whole.
auto state_of(const _XGC& g) {
  // A field takes part in the comparison only if it is listed here, so a new _XGC field needs an
  // entry. The rectangles are represented by has_clip_rects alone.
  return std::make_tuple(g.foreground, g.background, g.line_width, g.line_style, g.cap_style,
                         g.join_style, g.function, g.arc_mode, g.font, g.clip_mask, g.clip_x_origin,
                         g.clip_y_origin, g.has_clip_rects);
}

}  // namespace

// Each setter changes its own fields and no others.
TEST(GcState, SettersChangeTheirFieldsOnly) {
  // Each row pairs a setter call on a created GC with the same change written by hand into a
  // default record; afterwards the two must be equal.
  const struct {
    const char* name;
    std::function<void(GC)> set;
    std::function<void(_XGC&)> expect;  // applied to a new record
  } kCases[] = {
      {"foreground", [](GC g) { XSetForeground(nullptr, g, 0x123456); },
       [](_XGC& g) { g.foreground = 0x123456; }},
      {"background", [](GC g) { XSetBackground(nullptr, g, 0x654321); },
       [](_XGC& g) { g.background = 0x654321; }},
      {"font", [](GC g) { XSetFont(nullptr, g, 77); }, [](_XGC& g) { g.font = 77; }},
      {"function", [](GC g) { XSetFunction(nullptr, g, GXinvert); },
       [](_XGC& g) { g.function = GXinvert; }},
      {"line attributes",
       [](GC g) { XSetLineAttributes(nullptr, g, 3, LineDoubleDash, CapProjecting, JoinRound); },
       [](_XGC& g) {
         // One call sets all four, each to a value other than its default, so a field the setter
         // missed would show.
         g.line_width = 3;
         g.line_style = LineDoubleDash;
         g.cap_style = CapProjecting;
         g.join_style = JoinRound;
       }},
      {"a width beyond int saturates",
       [](GC g) { XSetLineAttributes(nullptr, g, 0x80000000u, LineSolid, CapButt, JoinMiter); },
       [](_XGC& g) { g.line_width = 0x7FFFFFFF; }},
      {"clip origin", [](GC g) { XSetClipOrigin(nullptr, g, -3, 4); },
       [](_XGC& g) {
         g.clip_x_origin = -3;
         g.clip_y_origin = 4;
       }},
      {"clip mask", [](GC g) { XSetClipMask(nullptr, g, 9); }, [](_XGC& g) { g.clip_mask = 9; }},
  };
  // In the saturation row the width 0x80000000 is one more than an int can hold, and the field
  // must end at 0x7FFFFFFF instead of turning negative.
  for (const auto& c : kCases) {
    GC g = XCreateGC(nullptr, 1, 0, nullptr);
    c.set(g);
    // Starts from the defaults, so a setter that touches one field too many makes the tuples
    // differ.
    _XGC want;
    c.expect(want);
    EXPECT_EQ(state_of(*g), state_of(want)) << c.name;
    XFreeGC(nullptr, g);
  }
}
