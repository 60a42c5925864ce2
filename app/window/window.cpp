// fillmeter's window front end: one top-level window with a fixed form, the actions behind
// its buttons, and a single-threaded event loop that repaints everything after each change.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/internal.h"
#include "app/window/window.h"

const BkTheme* g_theme = nullptr;

GtkLabel* g_width_label = nullptr;
GtkLabel* g_sort_label = nullptr;
GtkLabel* g_all_label = nullptr;
GtkEntry* g_width_entry = nullptr;
GtkEntry* g_sort_entry = nullptr;
GtkCheckButton* g_all_check = nullptr;
GtkButton* g_list_button = nullptr;
GtkButton* g_selftest_button = nullptr;
GtkButton* g_mock_button = nullptr;
GtkLabel* g_status_label = nullptr;
GtkTextView* g_view = nullptr;
GtkLabel* g_summary_label = nullptr;
GtkEntry* g_focused_entry = nullptr;

namespace {

const char kTitle[] = "fillmeter - tray_shell";
const char kStyleFont[] = "-misc-fixed-medium-r-normal--13-*";

const char kSampleText[] =
    "The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.\n\n"
    "Type here: lines wrap at the window edge,\nthe arrow keys walk the cursor, and the\n"
    "view scrolls to keep the cursor in sight.";
static_assert(sizeof kSampleText - 1 == 210, "the view's first text");

constexpr long kEventMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 163917, "the window's input mask");

// The two status strips are cleared before their labels draw; labels clear nothing.
constexpr int kStripX = 20;
constexpr int kStripWidth = 720;
constexpr int kStripHeight = 22;
constexpr int kStatusTop = 186;
constexpr int kSummaryTop = 520;

Atom g_wm_delete = 0;

// The window background: the theme's window colour, or white without a theme or when the
// colour cannot be had.
unsigned long background_pixel(Display* display, int screen) {
  unsigned long pixel = 0;
  if (g_theme != nullptr && xf::alloc_color(display, screen, g_theme->window_bg.r,
                                            g_theme->window_bg.g, g_theme->window_bg.b, pixel)) {
    return pixel;
  }
  return BKXWhitePixel(display, screen);
}

void register_styles(SStyle_Manager& styles) {
  if (g_theme != nullptr) {
    const Srgb text = bk_srgb(g_theme->text_fg);
    styles.add_style_ex("default", bk_srgb(g_theme->surface_bg), bk_srgb(g_theme->outline), text,
                        text, 6, 1, kStyleFont);
  } else {
    styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6,
                        1, kStyleFont);
  }
  styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
                      kStyleFont);
  // "default" is the fallback for names that were never registered.
  for (size_t i = 0; i < styles.items.size(); ++i) {
    if (styles.items[i].name == "default") {
      styles.default_index = static_cast<int32_t>(i);
      break;
    }
  }
}

void build_form() {
  g_width_label = make_label("Width:", 20, 17, 115, 22);
  g_sort_label = make_label("Sort:", 20, 55, 115, 22);
  g_all_label = make_label("All:", 20, 93, 115, 22);
  g_width_entry = make_entry("bar width (empty = 40, clamped 5..200)", 12);
  g_sort_entry = make_entry("used, free or name (empty = used)", 50);

  g_all_check = new GtkCheckButton();
  g_all_check->x0 = 145;
  g_all_check->y0 = 88;
  g_all_check->x1 = 565;
  g_all_check->y1 = 118;
  g_all_check->text = "All filesystems (--all, incl. pseudo)";
  g_all_check->set_active(false);

  g_list_button = make_button("List mounts", 20, 150);
  g_selftest_button = make_button("Run selftest", 180, 180);
  g_mock_button = make_button("Show example data", 370, 210);
  g_status_label = make_label("", kStripX, kStatusTop, kStripWidth, kStripHeight);

  g_view = new GtkTextView();
  g_view->x0 = 20;
  g_view->y0 = 214;
  g_view->x1 = 740;
  g_view->y1 = 512;
  g_view->text = kSampleText;
  g_view->editable = false;

  g_summary_label = make_label("", kStripX, kSummaryTop, kStripWidth, kStripHeight);
}

void connect_actions() {
  g_list_button->on_click = [] {
    run_gui_action();
    draw_all();
  };
  g_selftest_button->on_click = [] {
    const Result result = selftest_result();
    show_result(result, fmt("selftest: rc %d", result.rc));
    draw_all();
  };
  g_mock_button->on_click = [] {
    show_mock("mock data");
    draw_all();
  };
  g_width_entry->on_activate = [] {
    run_gui_action();
    draw_all();
  };
}

// Key presses go to the entry that has the keyboard first, then to the buttons, the check
// box and the view.
bool dispatch_key(XKeyEvent& event) {
  const BkKey key = bk_key_from_event(event);
  if (g_focused_entry != nullptr && bk_feed_key(*g_focused_entry, key)) return true;
  if (bk_feed_key(*g_list_button, key) || bk_feed_key(*g_selftest_button, key) ||
      bk_feed_key(*g_mock_button, key)) {
    return true;
  }
  if (bk_feed_key(*g_all_check, key)) return true;
  return bk_feed_key(*g_view, key);
}

// True when (x, y) is one of the pixels of the control's box, its right and bottom edges
// excluded.
bool in_box(const GtkWidget& w, int x, int y) {
  return x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
}

bool dispatch_press(int x, int y, unsigned button) {
  // The keyboard follows the last entry clicked, decided before any control sees the press.
  if (in_box(*g_width_entry, x, y)) {
    g_focused_entry = g_width_entry;
  } else if (in_box(*g_sort_entry, x, y)) {
    g_focused_entry = g_sort_entry;
  }
  if (g_width_entry->on_button_press(x, y, button) || g_sort_entry->on_button_press(x, y, button)) {
    return true;
  }
  if (g_all_check->on_button_press(x, y, button)) return true;
  return g_list_button->on_button_press(x, y, button) ||
         g_selftest_button->on_button_press(x, y, button) ||
         g_mock_button->on_button_press(x, y, button) || g_view->on_button_press(x, y, button);
}

bool dispatch_release(int x, int y, unsigned button) {
  if (g_list_button->on_button_release(x, y, button) ||
      g_selftest_button->on_button_release(x, y, button) ||
      g_mock_button->on_button_release(x, y, button)) {
    return true;
  }
  // A pressed check box owns the release; one of another button leaves it pressed and
  // changes nothing on screen.
  if (g_all_check->pressed) return g_all_check->on_button_release(x, y, button);
  if (button != 1) return false;
  if (g_width_entry->dragging) {
    g_width_entry->dragging = false;
    return true;
  }
  if (g_sort_entry->dragging) {
    g_sort_entry->dragging = false;
    return true;
  }
  return false;
}

bool dispatch_motion(int x, int y) {
  if (g_width_entry->dragging) return g_width_entry->on_motion(x, y);
  if (g_sort_entry->dragging) return g_sort_entry->on_motion(x, y);
  return false;
}

}  // namespace

int& gui_redraw_count() {
  static int count = 0;
  return count;
}

void draw_all() {
  ++gui_redraw_count();
  // The sampler's screenshot reads the back buffer, which the frame may be drawn into: it
  // waits until the frame is whole.
  XLockDisplay(g_display);
  xf::clear_window(g_display, g_window);
  g_width_label->draw();
  g_sort_label->draw();
  g_all_label->draw();
  g_width_entry->draw();
  g_sort_entry->draw();
  g_all_check->draw();
  g_list_button->draw();
  g_selftest_button->draw();
  g_mock_button->draw();
  xf::clear_area(g_display, g_window, kStripX, kStatusTop, kStripWidth, kStripHeight);
  g_status_label->draw();
  g_view->draw();
  xf::clear_area(g_display, g_window, kStripX, kSummaryTop, kStripWidth, kStripHeight);
  g_summary_label->draw();
  // The frame is whole: on the window in one copy, and its one flush.
  xf::frame_show(g_display, g_window);
  XFlush(g_display);
  xf::retained_capture(g_display, g_window);
  XUnlockDisplay(g_display);
}

void run_gui_action() {
  const std::string width = trim(g_width_entry->text);
  const std::string sort = trim(g_sort_entry->text);
  std::vector<std::string> args = {"--width", width.empty() ? "40" : width, "--sort",
                                   sort.empty() ? "used" : sort};
  if (g_all_check->active) args.push_back("--all");
  const Result result = logic_run(args);
  show_result(result, fmt("list: rc %d", result.rc));
}

int gui_assemble(SStyle_Manager& styles) {
#ifndef _WIN32
  // Before the first font it loads, libX11 asks the server about its big-font extension, a
  // round trip of its own before the first frame; the form's one small font gains nothing
  // from it. A value the user set is left as it is.
  setenv("XF86BIGFONT_DISABLE", "1", 0);
#endif
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "fillmeter: cannot open display\n");
    return 1;
  }
  g_display = display;
  const int screen = BKXDefaultScreen(display);

  int x = 20;
  int y = 20;
  unsigned width = g_opts.width != 0 ? static_cast<unsigned>(g_opts.width) : 760;
  unsigned height = g_opts.height != 0 ? static_cast<unsigned>(g_opts.height) : 560;
  if (g_opts.fullscreen) {
    x = 0;
    y = 0;
    width = static_cast<unsigned>(BKXDisplayWidth(display, screen) - 2);
    height = static_cast<unsigned>(BKXDisplayHeight(display, screen) - 2);
  }
  const Window root = BKXRootWindow(display, screen);
  const unsigned long background = background_pixel(display, screen);
  g_window = XCreateSimpleWindow(display, root, x, y, width, height, 1,
                                 BKXBlackPixel(display, screen), background);
  // Made with the root's depth; its size and map state follow from here in its events.
  xf::note_window(display, g_window, root, static_cast<int>(width), static_cast<int>(height),
                  static_cast<unsigned>(BKXDefaultDepth(display, screen)), background);

  bk_log_identity() = {kProgramName, window_log_columns()};
  bk_start_common(display, g_window);

  XStoreName(display, g_window, kTitle);
  XSelectInput(display, g_window, kEventMask);
  // Both of the window's atoms in one round trip: XSetWMProtocols then finds WM_PROTOCOLS
  // known instead of asking for it.
  char delete_name[] = "WM_DELETE_WINDOW";
  char protocols_name[] = "WM_PROTOCOLS";
  char* names[] = {delete_name, protocols_name};
  Atom atoms[2] = {None, None};
  XInternAtoms(display, names, 2, False, atoms);
  g_wm_delete = atoms[0];
  XSetWMProtocols(display, g_window, &g_wm_delete, 1);
  XMapWindow(display, g_window);

  g_gc = BKXDefaultGC(display, screen);
  styles.display = display;
  styles.window = g_window;
  styles.screen = screen;
  styles.gc = g_gc;
  styles.items.clear();
  styles.default_index = 0;
  g_styles = &styles;
  register_styles(styles);

  build_form();
  connect_actions();
  show_mock("mock data (launch)");
  draw_all();
  return 0;
}

bool gui_dispatch(XEvent& event) {
  xf::note_event(event);
  bool redraw = false;
  switch (event.type) {
    case KeyPress:
      redraw = dispatch_key(event.xkey);
      break;
    case ButtonPress:
      redraw = dispatch_press(event.xbutton.x, event.xbutton.y, event.xbutton.button);
      break;
    case ButtonRelease:
      redraw = dispatch_release(event.xbutton.x, event.xbutton.y, event.xbutton.button);
      break;
    case MotionNotify:
      redraw = dispatch_motion(event.xmotion.x, event.xmotion.y);
      break;
    case Expose:
      redraw = !xf::retained_present(g_display, g_window, event.xexpose.x, event.xexpose.y,
                                     event.xexpose.width, event.xexpose.height);
      break;
    case GraphicsExpose:
      // The back buffer's capture found part of the window covered (xany.window is the
      // copy's destination): the Expose that uncovers it redraws instead of copying holes.
      xf::retained_graphics_expose(event.xany.window);
      break;
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == g_wm_delete) {
        // The sampler may be capturing the window; it must be done before the display goes.
        bk_stop_common();
        XCloseDisplay(g_display);
        g_display = nullptr;
        return true;
      }
      break;
    default:
      break;
  }
  if (redraw) draw_all();
  return false;
}

int gui_main() {
  SStyle_Manager styles;
  int rc = gui_assemble(styles);
  if (rc != 0) return rc;
  for (;;) {
    XEvent event;
    XNextEvent(g_display, &event);
    if (gui_dispatch(event)) break;
  }
  g_styles = nullptr;
  return 0;
}
