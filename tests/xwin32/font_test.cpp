// Fonts and text: the name rules, the font record, and text measured and drawn in the
// back buffer, checked against GDI's own drawing where an independent reference helps.
#include <cstring>
#include <string>

#include "tests/xwin32/xtest.h"

namespace {

// The GDI font behind a loaded font's id.
LOGFONTW logfont_of(const XFontStruct* f) {
  // Zeroed first, so an id missing from g_fonts yields an empty face name and height 0, and the
  // caller's comparisons fail on defined values instead of stack garbage.
  LOGFONTW lf = {};
  XLock lock(g_mu);
  auto it = g_fonts.find(uint32_t(f->fid));
  if (it != g_fonts.end()) GetObjectW(it->second.hfont, sizeof lf, &lf);
  return lf;
}

// The handle still belongs to the g_fonts entry, and callers use it after this lock is released.
// The font must therefore stay loaded while they do, and they must not delete the handle.
HFONT hfont_of(const XFontStruct* f) {
  XLock lock(g_mu);
  auto it = g_fonts.find(uint32_t(f->fid));
  return it == g_fonts.end() ? nullptr : it->second.hfont;
}

// Columns [first, last] holding ink of colour `ink`; (-1, -1) when there is none.
std::pair<int, int> ink_columns(XID id, uint32_t ink) {
  std::vector<std::string> rows = picture(id, ink, 0xFFFFFF);
  int first = -1, last = -1;
  for (const std::string& row : rows)
    for (int x = 0; x < int(row.size()); x++)
      if (row[size_t(x)] == '#') {
        // Rows are scanned top to bottom, so a lower row may start further left; first has to be a
        // minimum over all rows, with -1 standing for "nothing yet". Ink in columns 5 to 9 on one
        // row and 3 to 7 on the next gives {3, 9}.
        if (first < 0 || x < first) first = x;
        if (x > last) last = x;
      }
  return {first, last};
}

std::pair<int, int> ink_rows(XID id, uint32_t ink) {
  std::vector<std::string> rows = picture(id, ink, 0xFFFFFF);
  int first = -1, last = -1;
  for (int y = 0; y < int(rows.size()); y++)
    if (rows[size_t(y)].find('#') != std::string::npos) {
      // Here the scan order is the order wanted, so the first row with ink is the top one and last
      // is simply overwritten until the bottom one.
      if (first < 0) first = y;
      last = y;
    }
  return {first, last};
}

// A fresh white pixmap and the GC set up to draw black text with a font.
struct Canvas {
  // Plain handles with no destructor: copying a Canvas shares the pixmap and GC, and leaving scope
  // frees neither.
  Pixmap p;
  GC gc;
};

Canvas canvas(Display* dpy, const XFontStruct* font, int width = 200, int height = 40) {
  Canvas c{XCreatePixmap(dpy, 1, unsigned(width), unsigned(height), 32),
           XCreateGC(dpy, 1, 0, nullptr)};
  // One foreground colour serves both the fill and the text, so white must be set before the fill
  // and black after it. With black left in place for the fill, later text would not show.
  XSetForeground(dpy, c.gc, 0xFFFFFF);
  XFillRectangle(dpy, c.p, c.gc, 0, 0, unsigned(width), unsigned(height));
  XSetForeground(dpy, c.gc, 0x000000);
  // A null font leaves the GC's font as created, for a canvas whose text is drawn through GDI
  // directly.
  if (font) XSetFont(dpy, c.gc, font->fid);
  return c;
}

// Compares the whole picture, position included, so both pixmaps need the same size and the same
// drawing origin to match.
bool same_pixels(XID a, XID b) { return picture(a, 0) == picture(b, 0); }

}  // namespace

// Each row pairs a name with the GDI font it must give. In a dashed name the height is the text
// after the seventh dash, read up to the first non-digit: "15px" gives 15, while "0", "*" and an
// empty field fall back to 13. The name without a leading dash has only six dashes, so its 20 is
// not taken as a height. Slant "i" and the words italic and oblique give italics, but slant "o"
// does not.
TEST_F(XTest, FontNamesChooseFaceHeightWeightAndSlant) {
  const struct {
    const char* name;
    const wchar_t* face;
    int height;
    LONG weight;
    bool italic;
  } kCases[] = {
      {"fixed", L"Consolas", 13, FW_NORMAL, false},
      {nullptr, L"Consolas", 13, FW_NORMAL, false},
      {"helvetica", L"Tahoma", 13, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal--13-*", L"Consolas", 13, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal--20-*", L"Consolas", 20, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal--0-*", L"Consolas", 13, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal--*-*", L"Consolas", 13, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal---*", L"Consolas", 13, FW_NORMAL, false},
      {"-misc-fixed-medium-r-normal--15px-*", L"Consolas", 15, FW_NORMAL, false},
      {"misc-fixed-medium-r-normal--20", L"Consolas", 13, FW_NORMAL, false},  // 7 fields
      {"-adobe-courier-bold-o-normal--18-*", L"Consolas", 18, FW_BOLD, false},
      {"-adobe-helvetica-medium-i-normal--11-*", L"Tahoma", 11, FW_NORMAL, true},
      {"bold italic sans", L"Tahoma", 13, FW_BOLD, true},
      {"Sans Oblique", L"Tahoma", 13, FW_NORMAL, true},
      {"DejaVu Sans MONO", L"Consolas", 13, FW_NORMAL, false},
      {"Courier", L"Consolas", 13, FW_NORMAL, false},
      {"-b&h-lucida-BOLD-r-normal--24-*", L"Tahoma", 24, FW_BOLD, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    XFontStruct* f = XLoadQueryFont(dpy, c.name);
    ASSERT_NE(f, nullptr);
    LOGFONTW lf = logfont_of(f);
    EXPECT_STREQ(lf.lfFaceName, c.face);
    EXPECT_EQ(lf.lfHeight, -c.height) << "a character height, not a cell height";
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic != 0, c.italic);
    bool fixed = wcscmp(c.face, L"Consolas") == 0;
    // The low bits hold the pitch (1 fixed, 2 variable) and the high four bits the family, so the
    // two faces expect different values in both parts.
    EXPECT_EQ(lf.lfPitchAndFamily, fixed ? 0x31 : 0x22);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
  }
}

TEST_F(XTest, FontRecordCarriesTheMetricsOfTheGdiFont) {
  for (const char* name : {"fixed", "helvetica"}) {
    SCOPED_TRACE(name);
    XFontStruct* f = XLoadQueryFont(dpy, name);
    ASSERT_NE(f, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // Metrics and extents describe whichever font is selected in the DC. The previous object goes
    // back before DeleteDC, so the font, still owned by g_fonts, is not left selected in a DC
    // being destroyed.
    HGDIOBJ old = SelectObject(dc, hfont_of(f));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SIZE m, i;
    GetTextExtentPoint32W(dc, L"M", 1, &m);
    GetTextExtentPoint32W(dc, L"i", 1, &i);
    SelectObject(dc, old);
    DeleteDC(dc);
    bool fixed = std::string(name) == "fixed";
    EXPECT_EQ(f->ascent, tm.tmAscent);
    EXPECT_EQ(f->descent, tm.tmDescent);
    EXPECT_GT(f->ascent, 8);
    EXPECT_GT(f->descent, 0);
    EXPECT_EQ(f->min_bounds.ascent, tm.tmAscent);
    EXPECT_EQ(f->max_bounds.descent, tm.tmDescent);
    // A fixed face has one width, so its minimum and maximum both equal the advance of M. For a
    // proportional face the minimum field carries the average width instead.
    EXPECT_EQ(f->min_bounds.width, fixed ? m.cx : tm.tmAveCharWidth);
    EXPECT_EQ(f->max_bounds.width, fixed ? m.cx : tm.tmMaxCharWidth);
    EXPECT_EQ(f->min_char_or_byte2, 32u);
    EXPECT_EQ(f->max_char_or_byte2, 255u);
    EXPECT_EQ(f->direction, 0u);
    EXPECT_EQ(f->per_char, nullptr);
    EXPECT_EQ(f->properties, nullptr);
    // The prefix must resolve the fixed-width face to a font whose letters all have one
    // width, or every column of the report would wander.
    if (fixed) {
      EXPECT_EQ(m.cx, i.cx) << "a fixed-width font";
    } else {
      EXPECT_LT(i.cx, m.cx) << "a proportional font";
    }
  }
}

// Opens and closes the display itself, because it checks what closing does to g_fonts and to the
// id counter. If a has id n, b gets n + 1 and c, loaded after reopening, gets n + 2.
TEST(Font, IdsAreNeverReusedAndFreeingRemovesOneEntry) {
  Display* dpy = XOpenDisplay(nullptr);
  XFontStruct* a = XLoadQueryFont(dpy, "fixed");
  XFontStruct* b = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fid, a->fid + 1) << "every load is a new font";
  size_t entries = g_fonts.size();
  // Copied before the free so that a record with the stale id remains to pass in; a itself must
  // not be read afterwards.
  XFontStruct copy = *a;
  EXPECT_EQ(XFreeFont(dpy, a), 1);
  EXPECT_EQ(g_fonts.size(), entries - 1);
  EXPECT_EQ(XFreeFont(dpy, &copy), 1) << "an id no longer loaded";
  EXPECT_EQ(XFreeFont(dpy, nullptr), 0);
  // The record of a font no longer loaded only has its width to go by.
  EXPECT_EQ(XTextWidth(&copy, "abcd", 4), 4 * copy.max_bounds.width);
  // Saved before closing, so the later comparison does not read b's record once its font is gone.
  Font last = b->fid;
  XCloseDisplay(dpy);
  EXPECT_TRUE(g_fonts.empty());
  dpy = XOpenDisplay(nullptr);
  XFontStruct* c = XLoadQueryFont(dpy, "helvetica");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fid, last + 1) << "ids carry on across closing";
  XCloseDisplay(dpy);
}

TEST_F(XTest, TextWidthCountsExactlyTheGivenBytes) {
  XFontStruct* f = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(f, nullptr);
  int one = XTextWidth(f, "M", 1);
  EXPECT_EQ(one, f->max_bounds.width);
  EXPECT_EQ(XTextWidth(f, "abcdef", 3), 3 * one) << "only count bytes";
  EXPECT_EQ(XTextWidth(f, "ab\0cd", 5), 2 * one) << "a zero byte ends the text";
  EXPECT_EQ(XTextWidth(f, "\xC3\xA9", 2), one) << "two UTF-8 bytes, one character";
  EXPECT_EQ(XTextWidth(f, "abc", 0), 0);
  EXPECT_EQ(XTextWidth(f, "abc", -2), 0);
  EXPECT_EQ(XTextWidth(f, nullptr, 3), 0);
  EXPECT_EQ(XTextWidth(nullptr, "abc", 3), 0);
}

// Text drawn at x + XTextWidth(t) continues t exactly: drawing t twice side by side gives
// the pixels of drawing tt once. So the measured width is the drawn advance, for each face.
TEST_F(XTest, TextWidthIsTheWidthTheTextCovers) {
  for (const char* name : {"fixed", "helvetica", "-adobe-helvetica-bold-r-normal--13-*"}) {
    for (const char* text : {"Hello", "List mounts", "Wij", "mock data (launch)"}) {
      SCOPED_TRACE(std::string(name) + ": " + text);
      XFontStruct* f = XLoadQueryFont(dpy, name);
      ASSERT_NE(f, nullptr);
      int n = int(strlen(text));
      int width = XTextWidth(f, text, n);
      // 320 pixels leave room for two copies of the text from x = 10; clipping at the edge would
      // hide a difference between the canvases.
      Canvas twice = canvas(dpy, f, 320), once = canvas(dpy, f, 320);
      ASSERT_EQ(XDrawString(dpy, twice.p, twice.gc, 10, 25, text, n), 1);
      // The second copy starts where the measured width says the first ends: a width of 35 would
      // put it at 45. An error of one pixel shifts its glyphs and the pictures differ.
      ASSERT_EQ(XDrawString(dpy, twice.p, twice.gc, 10 + width, 25, text, n), 1);
      std::string doubled = std::string(text) + text;
      XDrawString(dpy, once.p, once.gc, 10, 25, doubled.c_str(), 2 * n);
      EXPECT_TRUE(same_pixels(twice.p, once.p));
      EXPECT_EQ(XTextWidth(f, doubled.c_str(), 2 * n), 2 * width);
      // The ink stays within the measured run (a pixel of overhang either side at most).
      Canvas single = canvas(dpy, f, 320);
      XDrawString(dpy, single.p, single.gc, 10, 25, text, n);
      std::pair<int, int> cols = ink_columns(single.p, 0x000000);
      EXPECT_GE(cols.first, 10 - 1);
      // The run covers columns 10 to 10 + width - 1, so this bound allows one pixel of overhang.
      // The next check makes the ink reach into the last character's space, which catches a width
      // that is far too large.
      EXPECT_LE(cols.second, 10 + width);
      EXPECT_GE(cols.second, 10 + width - f->max_bounds.width);
    }
  }
}

TEST_F(XTest, DrawStringPutsTheBaselineAtY) {
  XFontStruct* f = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(f, nullptr);
  Canvas c = canvas(dpy, f, 60, 60);
  XDrawString(dpy, c.p, c.gc, 5, 30, "MH", 2);
  std::pair<int, int> rows = ink_rows(c.p, 0x000000);
  // Row y is the first row below the letters, so with y = 30 their lowest ink is in row 29.
  EXPECT_EQ(rows.second, 29) << "capital letters stand on the baseline";
  EXPECT_GE(rows.first, 30 - f->ascent);
  // With an ascent of 10, the tops must lie in rows 20 to 24: within the ascent, yet taller than
  // half of it.
  EXPECT_LT(rows.first, 30 - f->ascent / 2);
  Canvas g = canvas(dpy, f, 60, 60);
  XDrawString(dpy, g.p, g.gc, 5, 30, "g", 1);
  EXPECT_GT(ink_rows(g.p, 0x000000).second, 30) << "a descender reaches below it";
  EXPECT_LE(ink_rows(g.p, 0x000000).second, 30 + f->descent);
}

TEST_F(XTest, DrawStringOfUtf8DrawsOneCharacter) {
  XFontStruct* f = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(f, nullptr);
  Canvas ours = canvas(dpy, f, 40, 30);
  ASSERT_EQ(XDrawString(dpy, ours.p, ours.gc, 4, 20, "\xC3\xA9", 2), 1);
  // The reference: GDI's own drawing of U+00E9 with the same font at the same place.
  Canvas ref = canvas(dpy, nullptr, 40, 30);
  {
    XLock lock(g_mu);
    HDC dc = find_drawable(ref.p)->dc;
    // hfont_of takes g_mu again while this block holds it, so the lock must allow re-entry by the
    // same thread.
    HGDIOBJ old = SelectObject(dc, hfont_of(f));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // Makes 20 the baseline, as it is for XDrawString; GDI's default alignment would take it as
    // the top of the text.
    SetTextAlign(dc, TA_BASELINE);
    TextOutW(dc, 4, 20, L"\u00E9", 1);
    SelectObject(dc, old);
    // GDI may batch drawing calls, so the text is completed before the pixels are compared.
    GdiFlush();
  }
  // Keeps the comparison below from passing on two blank canvases.
  EXPECT_GT(count_pixels(ours.p, 0x000000), 5);
  EXPECT_TRUE(same_pixels(ours.p, ref.p));
  std::pair<int, int> cols = ink_columns(ours.p, 0x000000);
  EXPECT_LT(cols.second, 4 + f->max_bounds.width) << "one cell wide, not two";
  Canvas plain = canvas(dpy, f, 40, 30);
  XDrawString(dpy, plain.p, plain.gc, 4, 20, "e", 1);
  EXPECT_FALSE(same_pixels(ours.p, plain.p)) << "the accent is drawn";
}

TEST_F(XTest, DrawImageStringLeavesTheBackground) {
  XFontStruct* f = XLoadQueryFont(dpy, "helvetica");
  ASSERT_NE(f, nullptr);
  Pixmap p = XCreatePixmap(dpy, 1, 120, 30, 32);
  XSetForeground(dpy, gc, 0x336699);
  XFillRectangle(dpy, p, gc, 0, 0, 120, 30);
  XSetForeground(dpy, gc, 0xFFEE00);
  // Red appears nowhere else in the picture, so a single red pixel would show that a background
  // box was painted.
  XSetBackground(dpy, gc, 0xFF0000);
  XSetFont(dpy, gc, f->fid);
  ASSERT_EQ(XDrawImageString(dpy, p, gc, 3, 20, "Sort: used", 10), 1);
  EXPECT_EQ(count_pixels(p, 0xFF0000), 0) << "no background box";
  EXPECT_GT(count_pixels(p, 0xFFEE00), 20);
  // The two colours must account for all 3600 pixels; a blended edge pixel would match neither and
  // lower the sum.
  EXPECT_EQ(count_pixels(p, 0x336699) + count_pixels(p, 0xFFEE00), 120 * 30)
      << "glyphs without blended edges";
}

TEST_F(XTest, DrawStringHonoursTheClipAndRefusesWhatItCannotUse) {
  XFontStruct* f = XLoadQueryFont(dpy, "fixed");
  ASSERT_NE(f, nullptr);
  Canvas c = canvas(dpy, f, 100, 30);
  XRectangle keep = {0, 0, 20, 30};
  XSetClipRectangles(dpy, c.gc, 0, 0, &keep, 1, Unsorted);
  XDrawString(dpy, c.p, c.gc, 2, 20, "WWWWWWWWWW", 10);
  std::pair<int, int> cols = ink_columns(c.p, 0x000000);
  // The clip keeps columns 0 to 19 and the text runs well past them. Ink at 15 or beyond shows the
  // text was cut at the edge, not dropped altogether.
  EXPECT_GE(cols.second, 15);
  EXPECT_LT(cols.second, 20) << "nothing past the clip";

  EXPECT_EQ(XDrawString(dpy, 999, c.gc, 0, 10, "x", 1), 0) << "unknown drawable";
  EXPECT_EQ(XDrawString(dpy, c.p, c.gc, 0, 10, nullptr, 1), 0);
  XFreePixmap(dpy, c.p);
  EXPECT_EQ(XDrawString(dpy, c.p, c.gc, 0, 10, "x", 1), 0) << "freed pixmap";
  GC freed = XCreateGC(dpy, 1, 0, nullptr);
  XFreeGC(dpy, freed);
  // A live pixmap is needed here because c.p is already freed; with q valid, the freed GC is the
  // only reason left for a refusal.
  Pixmap q = XCreatePixmap(dpy, 1, 10, 10, 32);
  EXPECT_EQ(XDrawString(dpy, q, freed, 0, 10, "x", 1), 0) << "freed GC";
  EXPECT_EQ(XDrawString(dpy, q, nullptr, 0, 10, "x", 1), 1) << "null: the default GC";
}
