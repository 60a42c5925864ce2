// Fonts and text. For now only the UTF-8 conversion is in place: no X font name is yet
// matched to a GDI font, so loading gives null and text is neither measured nor drawn,
// which is how the callers already treat a font that cannot be loaded.
#include "xwin32/internal.h"

std::wstring widen(const char* bytes) {
  if (!bytes) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, -1, &out[0], n);
  out.resize(size_t(n - 1));
  return out;
}

XFontStruct* XLoadQueryFont(Display*, const char*) { return nullptr; }

int XFreeFont(Display*, XFontStruct* font) {
  if (!font) return 0;
  XLock lock(g_mu);
  auto it = g_fonts.find(uint32_t(font->fid));
  if (it != g_fonts.end()) {
    if (it->second.hfont) DeleteObject(it->second.hfont);
    g_fonts.erase(it);
  }
  return 1;
}

int XTextWidth(XFontStruct* font, const char* string, int count) {
  if (!font || !string || count <= 0) return 0;
  return count * font->max_bounds.width;
}

int XDrawString(Display*, Drawable, GC, int, int, const char*, int) { return 0; }

int XDrawImageString(Display*, Drawable, GC, int, int, const char*, int) { return 0; }
