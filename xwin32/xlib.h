// The Xlib subset that Brisk and fillmeter use, implemented on Win32 USER32, GDI32 and
// KERNEL32. Types, constants and records carry their Xlib names and values; on 64-bit
// Windows `long` is 32 bits, so every id, pixel and long member of an event is 32-bit.
// The screen macros of Xlib are the functions BKXDefaultScreen ... BKXDisplayHeight.
// A file that needs <windows.h> as well includes it first: Xlib's constant names (None,
// ControlMask, ...) are macros that would break its declarations.
#pragma once

#include <stddef.h>

extern "C" {

// ---- Basic types ----

typedef unsigned long XID;
typedef unsigned long VisualID;
typedef unsigned long Time;
typedef unsigned long KeySym;
typedef unsigned char KeyCode;
typedef XID Window;
typedef XID Pixmap;
typedef XID Drawable;
typedef XID Font;
typedef XID Atom;
typedef XID Colormap;
typedef XID GContext;
typedef XID Cursor;
typedef char* XPointer;
typedef int Bool;
typedef int Status;

#define True 1
#define False 0
#define None 0L
#define Success 0
#define NoSymbol 0L
#define CurrentTime 0L
#define AllPlanes (~0UL)

// The display record; it doubles as the one Visual (see BKXDefaultVisual).
typedef struct _XDisplay Display;
// An opaque graphics context; the handle is the record's address.
typedef struct _XGC* GC;
// Never defined: XWindowAttributes carries a Screen pointer that the layer leaves null.
typedef struct _XScreen Screen;

// Xlib's Visual without its extension pointer.
typedef struct {
  VisualID visualid;
  int c_class;
  unsigned long red_mask;
  unsigned long green_mask;
  unsigned long blue_mask;
  int bits_per_rgb;
  int map_entries;
} Visual;

// ---- Constants ----

// XColor flags.
#define DoRed (1 << 0)
#define DoGreen (1 << 1)
#define DoBlue (1 << 2)

// Visual classes.
#define StaticGray 0
#define GrayScale 1
#define StaticColor 2
#define PseudoColor 3
#define TrueColor 4
#define DirectColor 5

// Event types.
#define KeyPress 2
#define KeyRelease 3
#define ButtonPress 4
#define ButtonRelease 5
#define MotionNotify 6
#define EnterNotify 7
#define LeaveNotify 8
#define FocusIn 9
#define FocusOut 10
#define KeymapNotify 11
#define Expose 12
#define GraphicsExpose 13
#define NoExpose 14
#define VisibilityNotify 15
#define CreateNotify 16
#define DestroyNotify 17
#define UnmapNotify 18
#define MapNotify 19
#define MapRequest 20
#define ReparentNotify 21
#define ConfigureNotify 22
#define ConfigureRequest 23
#define GravityNotify 24
#define ResizeRequest 25
#define CirculateNotify 26
#define CirculateRequest 27
#define PropertyNotify 28
#define SelectionClear 29
#define SelectionRequest 30
#define SelectionNotify 31
#define ColormapNotify 32
#define ClientMessage 33
#define MappingNotify 34
#define GenericEvent 35
#define LASTEvent 36

// Event masks.
#define NoEventMask 0L
#define KeyPressMask (1L << 0)
#define KeyReleaseMask (1L << 1)
#define ButtonPressMask (1L << 2)
#define ButtonReleaseMask (1L << 3)
#define EnterWindowMask (1L << 4)
#define LeaveWindowMask (1L << 5)
#define PointerMotionMask (1L << 6)
#define PointerMotionHintMask (1L << 7)
#define Button1MotionMask (1L << 8)
#define Button2MotionMask (1L << 9)
#define Button3MotionMask (1L << 10)
#define Button4MotionMask (1L << 11)
#define Button5MotionMask (1L << 12)
#define ButtonMotionMask (1L << 13)
#define KeymapStateMask (1L << 14)
#define ExposureMask (1L << 15)
#define VisibilityChangeMask (1L << 16)
#define StructureNotifyMask (1L << 17)
#define ResizeRedirectMask (1L << 18)
#define SubstructureNotifyMask (1L << 19)
#define SubstructureRedirectMask (1L << 20)
#define FocusChangeMask (1L << 21)
#define PropertyChangeMask (1L << 22)
#define ColormapChangeMask (1L << 23)
#define OwnerGrabButtonMask (1L << 24)

// Key and button state masks.
#define ShiftMask (1 << 0)
#define LockMask (1 << 1)
#define ControlMask (1 << 2)
#define Mod1Mask (1 << 3)
#define Mod2Mask (1 << 4)
#define Mod3Mask (1 << 5)
#define Mod4Mask (1 << 6)
#define Mod5Mask (1 << 7)
#define Button1Mask (1 << 8)
#define Button2Mask (1 << 9)
#define Button3Mask (1 << 10)
#define Button4Mask (1 << 11)
#define Button5Mask (1 << 12)
#define AnyModifier (1 << 15)

// Buttons.
#define Button1 1
#define Button2 2
#define Button3 3
#define Button4 4
#define Button5 5

// Notify modes and details used in event records.
#define NotifyNormal 0
#define NotifyHint 1

// Window map states.
// What a window asks the server to keep of its contents while it is not visible.
#define NotUseful 0
#define WhenMapped 1
#define Always 2

// XChangeWindowAttributes mask bits.
#define CWBackPixel (1L << 1)
#define CWBackingStore (1L << 6)

#define IsUnmapped 0
#define IsUnviewable 1
#define IsViewable 2

// Window classes.
#define CopyFromParent 0L
#define InputOutput 1
#define InputOnly 2

// GC functions.
#define GXclear 0x0
#define GXand 0x1
#define GXandReverse 0x2
#define GXcopy 0x3
#define GXandInverted 0x4
#define GXnoop 0x5
#define GXxor 0x6
#define GXor 0x7
#define GXnor 0x8
#define GXequiv 0x9
#define GXinvert 0xa
#define GXorReverse 0xb
#define GXcopyInverted 0xc
#define GXorInverted 0xd
#define GXnand 0xe
#define GXset 0xf

// Line styles, cap styles, join styles.
#define LineSolid 0
#define LineOnOffDash 1
#define LineDoubleDash 2
#define CapNotLast 0
#define CapButt 1
#define CapRound 2
#define CapProjecting 3
#define JoinMiter 0
#define JoinRound 1
#define JoinBevel 2

// Fill styles and rules, arc modes.
#define FillSolid 0
#define FillTiled 1
#define FillStippled 2
#define FillOpaqueStippled 3
#define EvenOddRule 0
#define WindingRule 1
#define ArcChord 0
#define ArcPieSlice 1

// Subwindow modes.
#define ClipByChildren 0
#define IncludeInferiors 1

// Clip rectangle orderings.
#define Unsorted 0
#define YSorted 1
#define YXSorted 2
#define YXBanded 3

// Point modes and polygon shapes.
#define CoordModeOrigin 0
#define CoordModePrevious 1
#define Complex 0
#define Nonconvex 1
#define Convex 2

// GC value mask bits.
#define GCFunction (1L << 0)
#define GCPlaneMask (1L << 1)
#define GCForeground (1L << 2)
#define GCBackground (1L << 3)
#define GCLineWidth (1L << 4)
#define GCLineStyle (1L << 5)
#define GCCapStyle (1L << 6)
#define GCJoinStyle (1L << 7)
#define GCFillStyle (1L << 8)
#define GCFillRule (1L << 9)
#define GCTile (1L << 10)
#define GCStipple (1L << 11)
#define GCTileStipXOrigin (1L << 12)
#define GCTileStipYOrigin (1L << 13)
#define GCFont (1L << 14)
#define GCSubwindowMode (1L << 15)
#define GCGraphicsExposures (1L << 16)
#define GCClipXOrigin (1L << 17)
#define GCClipYOrigin (1L << 18)
#define GCClipMask (1L << 19)
#define GCDashOffset (1L << 20)
#define GCDashList (1L << 21)
#define GCArcMode (1L << 22)

// Image formats and byte orders.
#define XYBitmap 0
#define XYPixmap 1
#define ZPixmap 2
#define LSBFirst 0
#define MSBFirst 1

// Size hint flags.
#define USPosition (1L << 0)
#define USSize (1L << 1)
#define PPosition (1L << 2)
#define PSize (1L << 3)
#define PMinSize (1L << 4)
#define PMaxSize (1L << 5)
#define PResizeInc (1L << 6)
#define PAspect (1L << 7)
#define PBaseSize (1L << 8)
#define PWinGravity (1L << 9)

// Keysyms the layer produces or names.
#define XK_BackSpace 0xff08
#define XK_Tab 0xff09
#define XK_Return 0xff0d
#define XK_Escape 0xff1b
#define XK_Delete 0xffff
#define XK_Home 0xff50
#define XK_Left 0xff51
#define XK_Up 0xff52
#define XK_Right 0xff53
#define XK_Down 0xff54
#define XK_Prior 0xff55
#define XK_Page_Up 0xff55
#define XK_Next 0xff56
#define XK_Page_Down 0xff56
#define XK_End 0xff57
#define XK_Insert 0xff63
#define XK_ISO_Left_Tab 0xfe20
#define XK_KP_Enter 0xff8d
#define XK_KP_Multiply 0xffaa
#define XK_KP_Add 0xffab
#define XK_KP_Subtract 0xffad
#define XK_KP_Decimal 0xffae
#define XK_KP_Divide 0xffaf
#define XK_KP_0 0xffb0
#define XK_KP_1 0xffb1
#define XK_KP_2 0xffb2
#define XK_KP_3 0xffb3
#define XK_KP_4 0xffb4
#define XK_KP_5 0xffb5
#define XK_KP_6 0xffb6
#define XK_KP_7 0xffb7
#define XK_KP_8 0xffb8
#define XK_KP_9 0xffb9
#define XK_F1 0xffbe
#define XK_F2 0xffbf
#define XK_F3 0xffc0
#define XK_F4 0xffc1
#define XK_F5 0xffc2
#define XK_F6 0xffc3
#define XK_F7 0xffc4
#define XK_F8 0xffc5
#define XK_F9 0xffc6
#define XK_F10 0xffc7
#define XK_F11 0xffc8
#define XK_F12 0xffc9
#define XK_F24 0xffd5
#define XK_F35 0xffe0
#define XK_Shift_L 0xffe1
#define XK_Control_L 0xffe3
#define XK_Caps_Lock 0xffe5
#define XK_Alt_L 0xffe9
#define XK_space 0x020
#define XK_quotedbl 0x022
#define XK_apostrophe 0x027
#define XK_plus 0x02b
#define XK_comma 0x02c
#define XK_minus 0x02d
#define XK_period 0x02e
#define XK_slash 0x02f
#define XK_0 0x030
#define XK_1 0x031
#define XK_2 0x032
#define XK_3 0x033
#define XK_4 0x034
#define XK_5 0x035
#define XK_6 0x036
#define XK_7 0x037
#define XK_8 0x038
#define XK_9 0x039
#define XK_colon 0x03a
#define XK_semicolon 0x03b
#define XK_less 0x03c
#define XK_equal 0x03d
#define XK_greater 0x03e
#define XK_question 0x03f
#define XK_A 0x041
#define XK_C 0x043
#define XK_V 0x056
#define XK_X 0x058
#define XK_Z 0x05a
#define XK_bracketleft 0x05b
#define XK_backslash 0x05c
#define XK_bracketright 0x05d
#define XK_underscore 0x05f
#define XK_grave 0x060
#define XK_a 0x061
#define XK_b 0x062
#define XK_c 0x063
#define XK_d 0x064
#define XK_e 0x065
#define XK_f 0x066
#define XK_g 0x067
#define XK_h 0x068
#define XK_i 0x069
#define XK_j 0x06a
#define XK_k 0x06b
#define XK_l 0x06c
#define XK_m 0x06d
#define XK_n 0x06e
#define XK_o 0x06f
#define XK_p 0x070
#define XK_q 0x071
#define XK_r 0x072
#define XK_s 0x073
#define XK_t 0x074
#define XK_u 0x075
#define XK_v 0x076
#define XK_w 0x077
#define XK_x 0x078
#define XK_y 0x079
#define XK_z 0x07a
#define XK_braceleft 0x07b
#define XK_bar 0x07c
#define XK_braceright 0x07d
#define XK_asciitilde 0x07e

// ---- Records ----

typedef struct {
  short x, y;
} XPoint;

typedef struct {
  short x, y;
  unsigned short width, height;
} XRectangle;

typedef struct {
  unsigned long pixel;
  unsigned short red, green, blue;
  char flags;
  char pad;
} XColor;

typedef struct {
  int function;
  unsigned long plane_mask;
  unsigned long foreground;
  unsigned long background;
  int line_width;
  int line_style;
  int cap_style;
  int join_style;
  int fill_style;
  int fill_rule;
  int arc_mode;
  Pixmap tile;
  Pixmap stipple;
  int ts_x_origin;
  int ts_y_origin;
  Font font;
  int subwindow_mode;
  Bool graphics_exposures;
  int clip_x_origin;
  int clip_y_origin;
  Pixmap clip_mask;
  int dash_offset;
  char dashes;
} XGCValues;

typedef struct {
  int x, y;
  int width, height;
  int border_width;
  int depth;
  Visual* visual;
  Window root;
  int c_class;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  Bool save_under;
  Colormap colormap;
  Bool map_installed;
  int map_state;
  long all_event_masks;
  long your_event_mask;
  long do_not_propagate_mask;
  Bool override_redirect;
  Screen* screen;
} XWindowAttributes;

// The settable attributes of a window; XChangeWindowAttributes reads the ones its mask
// names.
typedef struct {
  Pixmap background_pixmap;
  unsigned long background_pixel;
  Pixmap border_pixmap;
  unsigned long border_pixel;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  Bool save_under;
  long event_mask;
  long do_not_propagate_mask;
  Bool override_redirect;
  Colormap colormap;
  Cursor cursor;
} XSetWindowAttributes;

typedef struct {
  long flags;
  int x, y;
  int width, height;
  int min_width, min_height;
  int max_width, max_height;
  int width_inc, height_inc;
  struct {
    int x;
    int y;
  } min_aspect, max_aspect;
  int base_width, base_height;
  int win_gravity;
} XSizeHints;

typedef struct _XImage {
  int width, height;
  int xoffset;
  int format;
  char* data;
  int byte_order;
  int bitmap_unit;
  int bitmap_bit_order;
  int bitmap_pad;
  int depth;
  int bytes_per_line;
  int bits_per_pixel;
  unsigned long red_mask;
  unsigned long green_mask;
  unsigned long blue_mask;
  XPointer obdata;
  // Left null by the layer: XGetPixel, XPutPixel and XDestroyImage are plain functions.
  struct funcs {
    struct _XImage* (*create_image)(Display*, Visual*, unsigned int, int, int, char*, unsigned int,
                                    unsigned int, int, int);
    int (*destroy_image)(struct _XImage*);
    unsigned long (*get_pixel)(struct _XImage*, int, int);
    int (*put_pixel)(struct _XImage*, int, int, unsigned long);
    struct _XImage* (*sub_image)(struct _XImage*, int, int, unsigned int, unsigned int);
    int (*add_pixel)(struct _XImage*, long);
  } f;
} XImage;

// Glyph metrics; every member is a 32-bit int in this layer.
typedef struct {
  int lbearing;
  int rbearing;
  int width;
  int ascent;
  int descent;
  int attributes;
} XCharStruct;

typedef struct {
  Atom name;
  unsigned long card32;
} XFontProp;

// Xlib's font record from `fid` on; there is no extension-data member.
typedef struct {
  Font fid;
  unsigned int direction;
  unsigned int min_char_or_byte2;
  unsigned int max_char_or_byte2;
  unsigned int min_byte1;
  unsigned int max_byte1;
  Bool all_chars_exist;
  unsigned int default_char;
  int n_properties;
  XFontProp* properties;
  XCharStruct min_bounds;
  XCharStruct max_bounds;
  XCharStruct* per_char;
  int ascent;
  int descent;
} XFontStruct;

typedef struct {
  XPointer compose_ptr;
  int chars_matched;
} XComposeStatus;

// ---- Events ----

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
} XAnyEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int keycode;
  Bool same_screen;
} XKeyEvent;
typedef XKeyEvent XKeyPressedEvent;
typedef XKeyEvent XKeyReleasedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int button;
  Bool same_screen;
} XButtonEvent;
typedef XButtonEvent XButtonPressedEvent;
typedef XButtonEvent XButtonReleasedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  char is_hint;
  Bool same_screen;
} XMotionEvent;
typedef XMotionEvent XPointerMovedEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  int x, y;
  int width, height;
  int count;
} XExposeEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window event;
  Window window;
  int x, y;
  int width, height;
  int border_width;
  Window above;
  Bool override_redirect;
} XConfigureEvent;

typedef struct {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    long l[5];
  } data;
} XClientMessageEvent;

typedef union _XEvent {
  int type;
  XAnyEvent xany;
  XKeyEvent xkey;
  XButtonEvent xbutton;
  XMotionEvent xmotion;
  XExposeEvent xexpose;
  XConfigureEvent xconfigure;
  XClientMessageEvent xclient;
  long pad[24];
} XEvent;

// ---- Display, lock, flushing ----

// Returns 1; the layer is always safe to call from several threads.
int XInitThreads(void);
// Returns the one display, creating it on the first call; the name is ignored.
Display* XOpenDisplay(const char* name);
// Releases every window, pixmap, GC and font of the display; returns 0. A thread that
// waits for the display's events meanwhile gets the I/O error.
int XCloseDisplay(Display* display);
// Called when the display a thread waits on goes away under it; the process then exits
// with status 1 if the handler returns.
typedef int (*XIOErrorHandler)(Display* display);
// Installs the I/O error handler (null: the default, which prints a line on standard
// error); returns the previous one.
XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler);
// Presents the back buffer of every mapped window on the screen; returns 0.
int XFlush(Display* display);
// Processes this thread's pending messages, drops queued events if discard, then flushes.
int XSync(Display* display, Bool discard);
// Adds 1 to the request counter and returns it; 0 for a null display.
unsigned long XNextRequest(Display* display);
// Takes the layer's lock: no other thread's X call runs until XUnlockDisplay.
void XLockDisplay(Display* display);
// Releases the lock taken by XLockDisplay.
void XUnlockDisplay(Display* display);
// The layer has no extensions: writes 0 through each pointer given and returns False.
Bool XQueryExtension(Display* display, const char* name, int* major_opcode, int* first_event,
                     int* first_error);
// Releases memory the layer allocated with malloc (atom names); returns 1.
int XFree(void* data);

// ---- Data that callers hang on the display ----

// One entry of a display's list; XCloseDisplay calls free_private for it (or, without one,
// frees private_data) and then frees the entry, which must come from malloc.
typedef struct _XExtData {
  int number;
  struct _XExtData* next;
  int (*free_private)(struct _XExtData* extension);
  XPointer private_data;
} XExtData;
// The object whose list is wanted; the layer keeps lists for displays only.
typedef union {
  Display* display;
  GC gc;
  Visual* visual;
  XFontStruct* font;
} XEDataObject;
// The head of the display's list (object.display), or null without a display.
XExtData** XEHeadOfExtensionList(XEDataObject object);
// Puts extension at the front of the list; returns 1.
int XAddToExtensionList(XExtData** list, XExtData* extension);

// ---- Screen accessors, in the roles of Xlib's macros ----

// DefaultScreen: 0.
int BKXDefaultScreen(Display* display);
// RootWindow: the root's id, 1.
Window BKXRootWindow(Display* display, int screen);
// BlackPixel: 0x000000.
unsigned long BKXBlackPixel(Display* display, int screen);
// WhitePixel: 0xFFFFFF.
unsigned long BKXWhitePixel(Display* display, int screen);
// DefaultDepth: 32.
int BKXDefaultDepth(Display* display, int screen);
// DefaultVisual: the display record itself, which doubles as the one Visual.
Visual* BKXDefaultVisual(Display* display, int screen);
// DefaultGC: the GC made when the display opened; null for a null display.
GC BKXDefaultGC(Display* display, int screen);
// DefaultColormap: 1.
Colormap BKXDefaultColormap(Display* display, int screen);
// DisplayWidth: the screen width in pixels.
int BKXDisplayWidth(Display* display, int screen);
// DisplayHeight: the screen height in pixels.
int BKXDisplayHeight(Display* display, int screen);

// ---- Windows and drawables ----

// Creates a hidden top-level window whose back buffer is filled with the background; 0 on
// failure. A null display opens the display first.
Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width,
                           unsigned int height, unsigned int border_width, unsigned long border,
                           unsigned long background);
// Destroys the Win32 window; the id and its back buffer remain. 1, or 0 for an unknown id.
int XDestroyWindow(Display* display, Window w);
// Shows the window and presents its back buffer; 0 without a Win32 window.
int XMapWindow(Display* display, Window w);
// Hides the window; 0 without a Win32 window.
int XUnmapWindow(Display* display, Window w);
// Sets the title bar text from UTF-8; returns 1.
int XStoreName(Display* display, Window w, const char* name);
// Moves the outer frame to (x, y) on the screen; returns 1.
int XMoveWindow(Display* display, Window w, int x, int y);
// Resizes the client area and the back buffer, keeping the top-left content; 0 without a
// Win32 window.
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height);
// XMoveWindow, then XResizeWindow; the result of the resize.
int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height);
// Puts the window on top and in the foreground; returns 1.
int XRaiseWindow(Display* display, Window w);
// Stores the pixel that clearing uses; nothing is redrawn; returns 1.
int XSetWindowBackground(Display* display, Window w, unsigned long pixel);
// Accepts size hints and ignores them.
void XSetWMNormalHints(Display* display, Window w, XSizeHints* hints);
// Sets the whole back buffer to the background; 1, or 0 without pixels.
int XClearWindow(Display* display, Window w);
// Sets a rectangle of the back buffer to the background (0 width or height clears
// nothing); queues an Expose when exposures is true; 1, or 0 without pixels.
int XClearArea(Display* display, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures);
// Sets the background (CWBackPixel); the other attributes mean nothing here, every window
// keeping its whole contents in its back buffer. 1, or 0 for an id that is no window.
int XChangeWindowAttributes(Display* display, Window w, unsigned long valuemask,
                            XSetWindowAttributes* attributes);
// Fills the attributes of any drawable; 1, or 0 for an unknown id or a null pointer.
Status XGetWindowAttributes(Display* display, Window w, XWindowAttributes* attributes);
// Writes the root, position, size, border width and depth through the non-null pointers;
// 1, or 0 for an unknown id.
Status XGetGeometry(Display* display, Drawable d, Window* root, int* x, int* y, unsigned int* width,
                    unsigned int* height, unsigned int* border_width, unsigned int* depth);
// Creates an off-screen drawable with every pixel 0; 0 on failure.
Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth);
// Creates a depth-1 pixmap from rows of LSB-first bits; 0 on failure or for null data.
Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height);
// Releases a pixmap's pixels; its id stays taken. 0 for windows, the root or unknown ids.
int XFreePixmap(Display* display, Pixmap pixmap);
// Copies a rectangle between back buffers within the GC's clip; 1, or 0.
int XCopyArea(Display* display, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y);

// ---- GCs ----

// Creates a GC with Xlib's defaults, then applies the given values.
GC XCreateGC(Display* display, Drawable d, unsigned long valuemask, XGCValues* values);
// Copies the members selected by the mask; 1, or 0 for a null GC or values.
int XChangeGC(Display* display, GC gc, unsigned long valuemask, XGCValues* values);
// Copies the members selected by the mask out of the GC (the clip mask excepted, which
// cannot be read back); 1, or 0 for a null or unknown GC, null values or the clip mask.
int XGetGCValues(Display* display, GC gc, unsigned long valuemask, XGCValues* values);
// Deletes the GC; 1 if it was found, else 0.
int XFreeGC(Display* display, GC gc);
// Sets the colour of later drawing and text; returns 1.
int XSetForeground(Display* display, GC gc, unsigned long foreground);
// Sets the background pixel; returns 1.
int XSetBackground(Display* display, GC gc, unsigned long background);
// Sets the font of later text; returns 1.
int XSetFont(Display* display, GC gc, Font font);
// Sets line width, dash style, cap style and join style; returns 1.
int XSetLineAttributes(Display* display, GC gc, unsigned int line_width, int line_style,
                       int cap_style, int join_style);
// Sets the raster function (copy, xor, invert, clear, set, noop); returns 1.
int XSetFunction(Display* display, GC gc, int function);
// Clips later drawing to the nonzero pixels of a pixmap (None: no clipping); returns 1.
int XSetClipMask(Display* display, GC gc, Pixmap pixmap);
// Moves the clip mask or the clip rectangles; returns 1.
int XSetClipOrigin(Display* display, GC gc, int clip_x_origin, int clip_y_origin);
// Clips later drawing to the union of the rectangles (none: nothing is drawn); returns 1,
// or 0 for a negative count or a missing array, which leave the GC unchanged.
int XSetClipRectangles(Display* display, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int ordering);

// ---- Drawing primitives into back buffers, with X's pixel coverage ----
// A null GC means the default GC. Each returns 1, or 0 when nothing could be drawn (the
// plural forms return 1 and skip what cannot be drawn).

// Sets one pixel.
int XDrawPoint(Display* display, Drawable d, GC gc, int x, int y);
// Sets each point; with CoordModePrevious each is relative to the one before.
int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
// Draws a line with both end points.
int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2);
// Draws a polyline through at least 2 points, the last one included.
int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
// Draws an outline covering width + 1 by height + 1 pixels.
int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
// Draws each outline as XDrawRectangle does.
int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n);
// Fills exactly width by height pixels.
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
// Fills each rectangle as XFillRectangle does.
int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int n);
// Draws an arc of the ellipse in the box; angles in 64ths of a degree, counter-clockwise
// from three o'clock; an extent of a full turn or more is the whole ellipse.
int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
// Fills an arc as a pie slice or, with ArcChord, as the segment cut off by its chord.
int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
// Fills the inside of a polygon of at least 3 points.
int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int shape,
                 int mode);

// ---- Images ----

// Wraps the caller's pixel buffer (not copied) in a new image record.
XImage* XCreateImage(Display* display, Visual* visual, unsigned int depth, int format, int offset,
                     char* data, unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line);
// Frees the image and its data (null data is allowed); 1, or 0 for null.
int XDestroyImage(XImage* image);
// The pixel at (x, y); 0 outside the image or without data.
unsigned long XGetPixel(XImage* image, int x, int y);
// Stores a pixel; 1, or 0 outside the image, without data or for a null image.
int XPutPixel(XImage* image, int x, int y, unsigned long pixel);
// Copies a rectangle of a back buffer into a new 32-bit image (0 outside the drawable);
// null on failure.
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                  unsigned int height, unsigned long plane_mask, int format);
// Writes a rectangle of an image into a back buffer within the GC's clip; 1, or 0.
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height);

// ---- Fonts and text ----

// Loads a font for an X font name; null when no font can be made.
XFontStruct* XLoadQueryFont(Display* display, const char* name);
// Releases a loaded font; 1, or 0 for a null pointer.
int XFreeFont(Display* display, XFontStruct* font);
// Width in pixels of count UTF-8 bytes as they would be drawn.
int XTextWidth(XFontStruct* font, const char* string, int count);
// Draws UTF-8 text with its baseline at y in the foreground colour; 1, or 0.
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
// As XDrawString: the background behind the text is not painted.
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string,
                     int length);

// ---- Colours ----

// Sets pixel from the high bytes of red, green and blue; 1, or 0 for null.
Status XAllocColor(Display* display, Colormap colormap, XColor* color);
// Sets red, green and blue from pixel (each byte times 257); 1, or 0 for null.
int XQueryColor(Display* display, Colormap colormap, XColor* color);
// Looks up one of the layer's colour names (exact case); 1 if known, else 0 with zeros
// written.
Status XAllocNamedColor(Display* display, Colormap colormap, const char* name, XColor* screen_def,
                        XColor* exact_def);

// ---- Events ----

// Stores the window's event mask; returns 1.
int XSelectInput(Display* display, Window w, long event_mask);
// Processes pending messages and returns the number of queued events.
int XPending(Display* display);
// Takes the oldest event, waiting for one; returns 0.
int XNextEvent(Display* display, XEvent* event);
// As XNextEvent, but leaves the event at the front of the queue; returns 0.
int XPeekEvent(Display* display, XEvent* event);
// Takes the oldest queued event of a type; True if one was taken.
Bool XCheckTypedEvent(Display* display, int event_type, XEvent* event);
// Takes the oldest queued event selected by the mask; True if one was taken.
Bool XCheckMaskEvent(Display* display, long event_mask, XEvent* event);
// The UTF-8 text of a key press (not terminated) and its keysym; returns the byte count.
int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return,
                  XComposeStatus* status_in_out);
// The keysym of a key event; 0 when unknown.
KeySym XLookupKeysym(XKeyEvent* event, int index);

// ---- Atoms and keysym names ----

// The atom for a name, numbered from 100 in order of first use; None when only_if_exists
// and the name is new.
Atom XInternAtom(Display* display, const char* name, Bool only_if_exists);
// The atoms of count names at once, each as XInternAtom gives it, into atoms_return in the
// names' order; 1 when every one is an atom, 0 when only_if_exists left one None.
Status XInternAtoms(Display* display, char** names, int count, Bool only_if_exists,
                    Atom* atoms_return);
// A malloc'd copy of the atom's name (release with XFree), or null for an unknown atom.
char* XGetAtomName(Display* display, Atom atom);
// Records the first protocol atom for the window's close request; returns 1.
Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
// The keysym of a one-character string or of a few key names; NoSymbol otherwise.
KeySym XStringToKeysym(const char* string);
// The name of a keysym in a per-thread buffer, or null.
char* XKeysymToString(KeySym keysym);

// ---- Child process registry ----

// Records the process handle of a started child under its id (the registry then owns
// it); returns 0.
int bk_win32_register_child(int pid, void* process_handle);
// Reaps an ended child: its id, with the low 8 bits of its exit code in *status; 0 while
// it runs; -1 for an id not registered or whose state cannot be read.
int bk_win32_child_exited(int pid, int* status);
// Terminates a child (registered or not) with exit code 1; 0 on success, -1 otherwise.
int bk_win32_kill_child(int pid);

}  // extern "C"

// The target's integer widths, on which the event layout and the id tables rely. The
// layer's platform-neutral core is also built and tested on Linux, where long is 64 bits;
// nothing in it depends on these widths.
#ifdef _WIN32
static_assert(sizeof(long) == 4, "xwin32 targets 64-bit Windows, where long is 32 bits");
static_assert(sizeof(XID) == 4 && sizeof(KeySym) == 4 && sizeof(Time) == 4,
              "ids, keysyms and times are 32-bit");
static_assert(sizeof(XEvent) == 96, "XEvent is 24 longs");
static_assert(sizeof(XPoint) == 4 && sizeof(XRectangle) == 8, "16-bit point members");
#endif
