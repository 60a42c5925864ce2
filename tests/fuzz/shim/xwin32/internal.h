// Stands in for the Win32 layer's private header when font.cpp is built for Linux to be
// fuzzed: only what it uses, without <windows.h> and without the layer's xlib.h. The ids
// keep their Windows sizes (32 bits); the fuzz target defines the state and fakes the GDI
// calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
typedef uint32_t XID;
typedef int Bool;
typedef int Status;
typedef struct _XDisplay Display;
#define True 1
#define False 0
#define None 0L
}

// ---- For font.cpp: the few GDI and KERNEL32 names it uses, as the fuzz target fakes
// them (a font is a record of what was asked for; text is measured at 7 pixels a unit).
typedef void* HGDIOBJ;
typedef struct FakeFont* HFONT;
typedef struct FakeDC* HDC;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef long LONG;
typedef const wchar_t* LPCWSTR;
struct SIZE {
  LONG cx, cy;
};
struct TEXTMETRICW {
  LONG tmAscent, tmDescent, tmAveCharWidth, tmMaxCharWidth;
};
#define TRUE 1
#define FALSE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define CLEARTYPE_QUALITY 5
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_MODERN 0x30
#define FF_SWISS 0x20
#define TA_BASELINE 24
#define CP_UTF8 65001
#define OBJ_FONT 6
#define SYSTEM_FONT 13

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  unsigned italic, unsigned underline, unsigned strike, unsigned charset,
                  unsigned out_precision, unsigned clip_precision, unsigned quality,
                  unsigned pitch_and_family, LPCWSTR face);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int max_extent, int* fit, int* ends,
                           SIZE* size);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const void* rect, LPCWSTR text, UINT count,
                 const INT* dx);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
UINT SetTextAlign(HDC dc, UINT align);
int MultiByteToWideChar(UINT code_page, unsigned flags, const char* bytes, int count, wchar_t* out,
                        int out_count);

typedef XID Font;
typedef XID Drawable;
typedef struct _XGC* GC;
typedef struct {
  short lbearing, rbearing, width, ascent, descent;
  unsigned short attributes;
} XCharStruct;
typedef struct {
  Font fid;
  unsigned int direction, min_char_or_byte2, max_char_or_byte2, min_byte1, max_byte1;
  Bool all_chars_exist;
  unsigned int default_char;
  int n_properties;
  void* properties;
  XCharStruct min_bounds, max_bounds;
  XCharStruct* per_char;
  int ascent, descent;
} XFontStruct;
extern "C" {
XFontStruct* XLoadQueryFont(Display* display, const char* name);
int XFreeFont(Display* display, XFontStruct* font);
int XTextWidth(XFontStruct* font, const char* string, int count);
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string,
                     int length);
}

struct FontImpl {
  HFONT hfont = nullptr;
  std::unique_ptr<XFontStruct> info;
};
extern std::map<uint32_t, FontImpl> g_fonts;
extern uint32_t g_next_font;

struct _XGC {};
struct Applied {
  HDC dc = nullptr;
};

struct DrawableImpl {
  HDC dc = nullptr;
};
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
void use_font(HDC dc, HFONT font);
void forget_font(HFONT font);

_XGC* find_gc(GC gc);
Applied apply_gc(DrawableImpl* d, _XGC* g, bool fill);
std::wstring widen(const char* bytes);

extern std::recursive_mutex g_mu;

using XLock = std::lock_guard<std::recursive_mutex>;

DrawableImpl* find_drawable(XID id);
