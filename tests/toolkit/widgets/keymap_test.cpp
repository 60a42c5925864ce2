// The key records of the input tables held against a real X server's keymap: each is what
// bk_key_from_event makes of a KeyPress of the key that carries its keysym, with its
// modifiers held.
#include "tests/toolkit/widgets/widget_env.h"

namespace wt {
namespace {

// What bk_key_from_event gives for a KeyPress on the canvas of the key that carries keysym.
BkKey translate(unsigned long keysym, unsigned state) {
  XKeyEvent e{};
  e.type = KeyPress;
  e.display = display();
  e.window = canvas();
  e.root = BKXRootWindow(display(), BKXDefaultScreen(display()));
  e.same_screen = True;
  e.state = state;
  e.keycode = XKeysymToKeycode(display(), static_cast<KeySym>(keysym));
  EXPECT_NE(e.keycode, 0u) << "no key carries keysym 0x" << std::hex << keysym;
  return bk_key_from_event(e);
}

void expect_record(const BkKey& got, const BkKey& want) {
  EXPECT_EQ(got.keysym, want.keysym);
  EXPECT_EQ(got.text, want.text);
  EXPECT_EQ(got.state, want.state);
}

TEST(KeyRecords, TheTablesKeysAreWhatTheServerTranslates) {
  for (const BkKey& k : key_table()) {
    SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << k.keysym);
    expect_record(translate(k.keysym, k.state), k);
  }
}

TEST(KeyRecords, EveryPrintableByteIsTypedAsKeyForSays) {
  for (char c = ' '; c <= '~'; ++c) {
    SCOPED_TRACE(std::string("byte '") + c + "'");
    const BkKey k = key_for(c);
    expect_record(translate(k.keysym, k.state), k);
  }
}

TEST(KeyRecords, ControlTypesControlBytes) {
  struct Case {
    const char* name;
    unsigned long keysym;
    BkKey want;
  };
  const unsigned ctrl = ControlMask;
  const Case cases[] = {
      {"Control+a", XK_a, {XK_a, "\x01", ctrl}},
      {"Control+x", XK_x, {XK_x, "\x18", ctrl}},
      // The byte is NUL, which ends the text a control reads.
      {"Control+space", XK_space, {XK_space, "", ctrl}},
      {"Control+Return", XK_Return, {XK_Return, "\r", ctrl}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_record(translate(c.keysym, ctrl), c.want);
  }
}

}  // namespace
}  // namespace wt
