// Colours, named colours, atoms and keysym names.
#include <thread>

#include "tests/xwin32/xtest.h"

// Checks the lookups that need no window: colours to pixels and back, colour names, atoms and
// keysym names. Most calls pass a null display, as these functions work from fixed rules or from
// tables of the whole process. The atom tables are shared by all tests of the program, so the atom
// tests compare numbers with each other and do not expect fixed ones.
TEST(Color, AllocColorTakesTheHighByteOfEachChannel) {
  const struct {
    unsigned short red, green, blue;
    unsigned long pixel;
  } kCases[] = {
      {0x1234, 0xFFFF, 0x00FF, 0x12FF00},
      {0x0000, 0x0000, 0x0000, 0x000000},
      {0xFFFF, 0x80FF, 0x0100, 0xFF8001},
      {0x00FF, 0x00FF, 0x00FF, 0x000000},  // low bytes are dropped, not rounded
  };
  for (const auto& c : kCases) {
    XColor color = {};
    color.red = c.red;
    color.green = c.green;
    color.blue = c.blue;
    ASSERT_EQ(XAllocColor(nullptr, 1, &color), 1);
    EXPECT_EQ(color.pixel, c.pixel) << std::hex << c.red << " " << c.green << " " << c.blue;
    EXPECT_EQ(color.red, c.red) << "channels are left as given";
  }
  // The callers pass 8-bit values times 257 and rely on getting those values back.
  for (unsigned v = 0; v < 256; v++) {
    XColor color = {};
    // v * 257 repeats the byte, 0x5A becoming 0x5A5A, so the high byte gives v back. The three
    // channels get different values, which would show a swap.
    color.red = uint16_t(v * 257);
    color.green = uint16_t((255 - v) * 257);
    color.blue = uint16_t((v ^ 0x5A) * 257);
    XAllocColor(nullptr, 1, &color);
    ASSERT_EQ(color.pixel, v << 16 | (255 - v) << 8 | (v ^ 0x5A)) << v;
  }
  EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
}

TEST(Color, QueryColorWidensEachByte) {
  XColor color = {};
  color.pixel = 0x80FF01;
  ASSERT_EQ(XQueryColor(nullptr, 1, &color), 1);
  // Widening multiplies by 257 as well: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, so a queried
  // colour allocates to the same pixel again.
  EXPECT_EQ(color.red, 0x8080);
  EXPECT_EQ(color.green, 0xFFFF);
  EXPECT_EQ(color.blue, 0x0101);
  EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(Color, NamedColors) {
  const struct {
    const char* name;
    Status known;
    unsigned long pixel;
  } kCases[] = {
      {"black", 1, 0x000000},
      {"white", 1, 0xFFFFFF},
      {"red", 1, 0xFF0000},
      {"green", 1, 0x00FF00},
      {"blue", 1, 0x0000FF},
      {"yellow", 1, 0xFFFF00},
      {"cyan", 1, 0x00FFFF},
      {"magenta", 1, 0xFF00FF},
      {"gray", 1, 0x808080},
      {"grey", 1, 0x808080},
      {"orange", 1, 0xFFA500},
      {"purple", 1, 0x800080},
      {"Orange", 0, 0},
      {"#FFA500", 0, 0},
      {"rgb:ff/a5/00", 0, 0},
      {"light gray", 0, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const auto& c : kCases) {
    XColor screen, exact;
    // The filler makes untouched fields visible: flags must still hold 0x77 afterwards, while
    // pixel and channels must have been written even for an unknown name.
    memset(&screen, 0x77, sizeof(screen));
    memset(&exact, 0x77, sizeof(exact));
    const char* label = c.name ? c.name : "(null)";
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, c.name, &screen, &exact), c.known) << label;
    for (const XColor* x : {&screen, &exact}) {
      // An unknown name still writes black into both structures, so a caller that ignores the
      // status reads defined values.
      EXPECT_EQ(x->pixel, c.pixel) << label;
      EXPECT_EQ(x->red, ((c.pixel >> 16) & 0xFF) * 257) << label;
      EXPECT_EQ(x->green, ((c.pixel >> 8) & 0xFF) * 257) << label;
      EXPECT_EQ(x->blue, (c.pixel & 0xFF) * 257) << label;
      EXPECT_EQ(x->flags, 0x77) << "flags are never touched";
    }
  }
  // Either result may be left out by passing null.
  XColor only = {};
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", nullptr, &only), 1);
  EXPECT_EQ(only.green, 0xA5A5);
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", &only, nullptr), 1);
}

TEST(Atom, NumberedFrom100InOrderOfFirstUse) {
  Atom first = XInternAtom(nullptr, "WM_DELETE_WINDOW", False);
  // Another test may have made atoms first, so this one can be above 100. For the same reason atom
  // 100 is only checked to have a name, not which one.
  EXPECT_GE(first, 100u);
  EXPECT_EQ(XGetAtomName(nullptr, 99), nullptr) << "no atom below 100 is ever handed out";
  char* hundred = XGetAtomName(nullptr, 100);
  ASSERT_NE(hundred, nullptr) << "numbering starts at 100";
  XFree(hundred);

  EXPECT_EQ(XInternAtom(nullptr, "WM_DELETE_WINDOW", True), first);
  EXPECT_EQ(XInternAtom(nullptr, "WM_DELETE_WINDOW", False), first);
  // Asking only whether an atom exists returns None for a new name and must not create it; the
  // consecutive numbers below prove that.
  EXPECT_EQ(XInternAtom(nullptr, "atom test: not yet", True), None);
  Atom second = XInternAtom(nullptr, "atom test: second", False);
  EXPECT_GT(second, first);
  Atom third = XInternAtom(nullptr, "atom test: third", False);
  EXPECT_EQ(third, second + 1) << "only-if-exists used up no number";
  EXPECT_NE(XInternAtom(nullptr, "atom test: Third", False), third) << "exact comparison";

  char* name = XGetAtomName(nullptr, second);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "atom test: second");
  // The returned name is a copy that the caller releases with XFree.
  EXPECT_EQ(XFree(name), 1);
  EXPECT_EQ(XGetAtomName(nullptr, third + 1000), nullptr);

  // The tables outlive the display.
  Display* d = XOpenDisplay(nullptr);
  XCloseDisplay(d);
  // True forbids creating the atom, so finding the old number shows that closing the display kept
  // the table.
  EXPECT_EQ(XInternAtom(nullptr, "atom test: second", True), second);
}

TEST_F(XTest, SetWmProtocolsKeepsTheFirstAtom) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 100, 1, 0, 0);
  Atom atoms[2] = {XInternAtom(dpy, "WM_DELETE_WINDOW", False),
                   XInternAtom(dpy, "WM_TAKE_FOCUS", False)};
  EXPECT_EQ(XSetWMProtocols(dpy, w, atoms, 2), 1);
  EXPECT_EQ(impl(w)->wm_protocol, atoms[0]);
  // In turn a count of 0, a null array and a window that does not exist: each returns 1 and must
  // not replace the stored atom.
  EXPECT_EQ(XSetWMProtocols(dpy, w, &atoms[1], 0), 1);
  EXPECT_EQ(XSetWMProtocols(dpy, w, nullptr, 1), 1);
  EXPECT_EQ(XSetWMProtocols(dpy, 99, atoms, 1), 1);
  EXPECT_EQ(impl(w)->wm_protocol, atoms[0]) << "ignored calls change nothing";
}

TEST(Keysym, StringToKeysym) {
  const struct {
    const char* name;
    KeySym keysym;
  } kCases[] = {
      {"a", 0x61},         {"Z", 0x5A},           {" ", 0x20},          {"space", 0x20},
      {"\xE9", 0xE9},      {"Return", 0xFF0D},    {"return", NoSymbol}, {"BackSpace", 0xFF08},
      {"Tab", 0xFF09},     {"Escape", 0xFF1B},    {"Delete", 0xFFFF},   {"Home", 0xFF50},
      {"Left", 0xFF51},    {"Up", 0xFF52},        {"Right", 0xFF53},    {"Down", 0xFF54},
      {"Page_Up", 0xFF55}, {"Page_Down", 0xFF56}, {"End", 0xFF57},      {"Insert", 0xFF63},
      {"F1", NoSymbol},    {"KP_0", NoSymbol},    {"", NoSymbol},       {nullptr, NoSymbol},
  };
  // A name of one character stands for its own code, so "\xE9" gives 0xE9 and a blank gives the
  // same as "space". Longer names must match exactly: "return" is not found.
  for (const auto& c : kCases)
    EXPECT_EQ(XStringToKeysym(c.name), c.keysym) << (c.name ? c.name : "(null)");
}

TEST(Keysym, KeysymToString) {
  const struct {
    KeySym keysym;
    const char* name;  // null: no name
  } kCases[] = {
      {0x61, "a"},        {0x20, " "},           {0x7E, "~"},         {0x7F, nullptr},
      {0x1F, nullptr},    {0xFF08, "BackSpace"}, {0xFF09, "Tab"},     {0xFF0D, "Return"},
      {0xFF1B, "Escape"}, {0xFF50, "Home"},      {0xFF55, "Page_Up"}, {0xFF56, "Page_Down"},
      {0xFF57, "End"},    {0xFF63, "Insert"},    {0xFFFF, "Delete"},  {0xFFBE, "F1"},
      {0xFFC8, "F11"},    {0xFFE0, "F35"},       {0xFFE1, nullptr},   {0xFF8D, nullptr},
      {0, nullptr},
  };
  // Printable ASCII from 0x20 to 0x7E names itself. Function keys are counted from 0xFFBE: 0xFFC8
  // is ten further on and gives "F11", 0xFFE0 gives "F35", and 0xFFE1 is past the end. The reverse
  // lookup above does not know these names.
  for (const auto& c : kCases) {
    const char* got = XKeysymToString(c.keysym);
    if (c.name) {
      ASSERT_NE(got, nullptr) << std::hex << c.keysym;
      EXPECT_STREQ(got, c.name);
    } else {
      EXPECT_EQ(got, nullptr) << std::hex << c.keysym;
    }
  }
  // Each thread has its own result, valid until that thread's next call.
  const char* mine = XKeysymToString(0xFF0D);
  // The other thread has finished its call before the check, so a buffer shared between threads
  // would now hold "a".
  std::thread([] { XKeysymToString(0x61); }).join();
  EXPECT_STREQ(mine, "Return");
}
