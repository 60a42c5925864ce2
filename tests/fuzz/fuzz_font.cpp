// The Win32 layer's font-name matching and text measuring (xwin32/font.cpp), built for
// Linux against fakes of the GDI calls it makes: a font is the record of what was asked
// for, a glyph is 7 pixels wide.
// Oracles: an XLFD name's pixel size (its eighth field) is the height asked for when it is
// above 0, else 13; bold, italic and fixed pitch follow the words of the name, in any
// case; the width of count bytes is 7 per character up to the first NUL byte; a font is
// released once.
#include <climits>
#include <cstring>
#include <string>

#include "common.h"
#include "xwin32/internal.h"  // the shim of tests/fuzz/shim

std::map<uint32_t, FontImpl> g_fonts;
uint32_t g_next_font = 1;
std::recursive_mutex g_mu;

namespace {

struct Asked {
  int height, weight;
  unsigned italic, pitch;
  std::wstring face;
  int live = 0;  // fonts created and not deleted
} g_asked;

}  // namespace

struct FakeFont {
  int height;
};
struct FakeDC {
  HGDIOBJ selected = nullptr;
};

HFONT CreateFontW(int height, int, int, int, int weight, unsigned italic, unsigned, unsigned,
                  unsigned, unsigned, unsigned, unsigned, unsigned pitch, LPCWSTR face) {
  g_asked = {height, weight, italic, pitch, face, g_asked.live + 1};
  return new FakeFont{height};
}
HDC CreateCompatibleDC(HDC) { return new FakeDC; }
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  HGDIOBJ old = dc->selected;
  dc->selected = object;
  return old;
}
// The stock font is never a FakeFont, so DeleteObject is never asked to free it.
HGDIOBJ GetStockObject(int) {
  static int stock_font;
  return &stock_font;
}
HGDIOBJ GetCurrentObject(HDC dc, UINT) { return dc->selected; }
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
BOOL DeleteDC(HDC dc) {
  delete dc;
  return 1;
}
BOOL DeleteObject(HGDIOBJ object) {
  delete static_cast<FakeFont*>(object);
  --g_asked.live;
  return 1;
}
BOOL GetTextMetricsW(HDC, TEXTMETRICW* tm) {
  *tm = {10, 3, 7, 7};
  return 1;
}
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int count, SIZE* size) {
  *size = {7 * count, 13};
  return 1;
}
BOOL GetTextExtentExPointW(HDC, LPCWSTR, int, int, int*, int*, SIZE*) { return 0; }
BOOL ExtTextOutW(HDC, int, int, UINT, const void*, LPCWSTR, UINT, const INT*) { return 1; }
BOOL TextOutW(HDC, int, int, LPCWSTR, int) { return 1; }
UINT SetTextAlign(HDC, UINT) { return 0; }
// Bytes as they are: one character a byte, enough for counting.
int MultiByteToWideChar(UINT, unsigned, const char* bytes, int count, wchar_t* out, int n) {
  const int len = count < 0 ? static_cast<int>(std::strlen(bytes)) + 1 : count;
  if (out) {
    for (int i = 0; i < len && i < n; ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  }
  return len;
}
DrawableImpl* find_drawable(XID) { return nullptr; }
_XGC* find_gc(GC) { return nullptr; }
Applied apply_gc(DrawableImpl*, _XGC*, bool) { return Applied{}; }

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// The pixel size field as the name gives it: digits after an optional sign, or 0.
long long pixel_field(const std::string& name) {
  size_t start = 0;
  for (int dashes = 0; dashes < 7; ++dashes) {
    start = name.find('-', start);
    if (start == std::string::npos) return -1;  // fewer than eight fields
    ++start;
  }
  const std::string field = name.substr(start, name.find('-', start) - start);
  return std::atoll(field.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string name = raw.c_str();  // as the C interface sees it
  const int live = g_asked.live;
  XFontStruct* font = XLoadQueryFont(nullptr, name.c_str());
  fuzz::check(font != nullptr, "every name gives a font");
  const std::string l = lower(name);
  const long long px = pixel_field(name);
  // A size beyond int is not a size (atoi cannot say it), so only sizes within it count.
  if (px > 0 && px <= INT_MAX) {
    fuzz::check(g_asked.height == -px, "the pixel field is the height");
  } else if (px <= 0) {
    fuzz::check(g_asked.height == -13, "without a pixel size the height is 13");
  }
  fuzz::check((g_asked.weight == FW_BOLD) == has(l, "bold"), "bold follows the name");
  fuzz::check((g_asked.italic != 0) == (has(l, "-i-") || has(l, "italic") || has(l, "oblique")),
              "italic follows the name");
  const bool fixed = has(l, "fixed") || has(l, "courier") || has(l, "mono");
  fuzz::check(((g_asked.pitch & 3) == FIXED_PITCH) == fixed, "fixed pitch follows the name");
  fuzz::check(g_asked.face == (fixed ? L"Consolas" : L"Tahoma"), "the face follows the pitch");

  const int count = static_cast<int>(size % 200);
  const int width = XTextWidth(font, raw.data(), count < static_cast<int>(size) ? count : 0);
  const size_t used = count < static_cast<int>(size) ? static_cast<size_t>(count) : 0;
  fuzz::check(width == 7 * static_cast<int>(strnlen(raw.data(), used)),
              "the width is 7 per character up to the first NUL");
  fuzz::check(XFreeFont(nullptr, font) == 1, "a loaded font is released");
  fuzz::check(g_asked.live == live, "its GDI font is deleted");
  fuzz::check(g_fonts.empty(), "no font record is left");
  return 0;
}
