// Fonts and text: the GDI font of what a font name asks for (font_name.cpp), UTF-8 text
// measured and drawn at its baseline with the same GDI font, so that measured widths are
// drawn widths.
#include <string>
#include <vector>

#include "xwin32/win32/internal.h"

namespace {

HFONT create_font(const FontRequest& r) {
  return CreateFontW(-r.height, 0, 0, 0, r.bold ? FW_BOLD : FW_NORMAL, r.italic ? TRUE : FALSE,
                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     CLEARTYPE_QUALITY,
                     r.fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS, r.face);
}

// The layer's device context for measuring text, made on first use and kept: making one
// per measurement would cost more than the measuring.
HDC measure_dc() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

// Exactly count bytes as UTF-16: a zero byte inside the count ends the text.
std::wstring widen_count(const char* bytes, int count) {
  return widen(counted_text(bytes, count).c_str());
}

}  // namespace

void use_font(HDC dc, HFONT font) {
  HGDIOBJ want = font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT);
  if (GetCurrentObject(dc, OBJ_FONT) != want) SelectObject(dc, want);
}

void forget_font(HFONT font) {
  auto release = [font](HDC dc) {
    if (dc && GetCurrentObject(dc, OBJ_FONT) == font) SelectObject(dc, GetStockObject(SYSTEM_FONT));
  };
  for (const auto& d : g_drawables) release(d->dc);
  release(measure_dc());
}

std::wstring widen(const char* bytes) {
  if (!bytes) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, -1, &out[0], n);
  out.resize(size_t(n - 1));
  return out;
}

XFontStruct* XLoadQueryFont(Display*, const char* name) {
  XLock lock(g_mu);
  FontRequest r = parse_font_name(name);
  HFONT hfont = create_font(r);
  if (!hfont) return nullptr;

  TEXTMETRICW tm = {};
  SIZE m = {0, 0};
  if (HDC dc = measure_dc()) {
    use_font(dc, hfont);
    GetTextMetricsW(dc, &tm);
    GetTextExtentPoint32W(dc, L"M", 1, &m);
  }

  auto info = std::make_unique<XFontStruct>();
  *info = XFontStruct{};
  info->fid = g_next_font++;
  info->min_char_or_byte2 = 32;
  info->max_char_or_byte2 = 255;
  info->min_bounds.width = r.fixed ? m.cx : tm.tmAveCharWidth;
  info->max_bounds.width = r.fixed ? m.cx : tm.tmMaxCharWidth;
  info->min_bounds.ascent = info->max_bounds.ascent = tm.tmAscent;
  info->min_bounds.descent = info->max_bounds.descent = tm.tmDescent;
  info->ascent = tm.tmAscent;
  info->descent = tm.tmDescent;

  XFontStruct* out = info.get();
  FontImpl& entry = g_fonts[uint32_t(out->fid)];
  entry.hfont = hfont;
  entry.info = std::move(info);
  return out;
}

int XFreeFont(Display*, XFontStruct* font) {
  if (!font) return 0;
  XLock lock(g_mu);
  auto it = g_fonts.find(uint32_t(font->fid));
  if (it != g_fonts.end()) {
    if (it->second.hfont) {
      forget_font(it->second.hfont);
      DeleteObject(it->second.hfont);
    }
    g_fonts.erase(it);
  }
  return 1;
}

int XTextWidth(XFontStruct* font, const char* string, int count) {
  if (!font || !string || count <= 0) return 0;
  XLock lock(g_mu);
  auto it = g_fonts.find(uint32_t(font->fid));
  // A font the layer no longer holds has only its record left to go by.
  if (it == g_fonts.end() || !it->second.hfont) return count * font->max_bounds.width;
  HDC dc = measure_dc();
  if (!dc) return count * font->max_bounds.width;
  use_font(dc, it->second.hfont);
  std::wstring text = widen_count(string, count);
  SIZE extent = {0, 0};
  GetTextExtentPoint32W(dc, text.data(), int(text.size()), &extent);
  return extent.cx;
}

int XDrawString(Display*, Drawable drawable, GC gc, int x, int y, const char* string, int length) {
  XLock lock(g_mu);
  DrawableImpl* d = find_drawable(drawable);
  _XGC* g = find_gc(gc);
  if (!d || !d->dc || !g || !string) return 0;
  Applied a = apply_gc(d, g, false);
  // X places text by its baseline; GDI by the top of the cell unless told otherwise.
  SetTextAlign(a.dc, TA_BASELINE);
  if (length > 0) {
    std::wstring text = widen_count(string, length);
    int n = int(text.size());
    // Wine's TextOutW can step some proportional glyphs by other advances than the ones
    // GetTextExtentPoint32W adds up; the measured steps are handed over explicitly, so
    // that the text covers exactly what XTextWidth said.
    std::vector<INT> ends(size_t(n) + 1, 0);
    SIZE extent;
    int fit = 0;
    if (n > 0 &&
        GetTextExtentExPointW(a.dc, text.data(), n, 0x7FFFFFFF, &fit, ends.data(), &extent)) {
      for (int i = n - 1; i > 0; i--) ends[size_t(i)] -= ends[size_t(i - 1)];
      ExtTextOutW(a.dc, x, y, 0, nullptr, text.data(), UINT(n), ends.data());
    } else {
      TextOutW(a.dc, x, y, text.data(), n);
    }
  }
  return 1;
}

// The background behind the glyphs is left as it was: the callers draw on cards and
// strips they have painted themselves.
int XDrawImageString(Display* display, Drawable drawable, GC gc, int x, int y, const char* string,
                     int length) {
  return XDrawString(display, drawable, gc, x, y, string, length);
}
