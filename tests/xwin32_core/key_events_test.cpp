// The key table: what XLookupString and XLookupKeysym find for a key event, for every
// event however old, and that typing adds no entries once each key has been seen.
#include <gtest/gtest.h>

#include <string>

#include "xwin32/core/core.h"

namespace {

// Files answers with store_key and reads them back through XLookupString and XLookupKeysym, using
// events built from type, serial, keycode and state. Type, keycode and state together name a key's
// series of answers, and the serial picks the latest one filed at or before it. Filing an
// unchanged answer adds no entry, so the table grows with keys and changes of answer, not with
// events. Filing is done with g_mu held.
XEvent key_event(int type, uint32_t serial, unsigned keycode = 0, unsigned state = 0) {
  XEvent e = {};
  e.xkey.type = type;
  e.xkey.serial = serial;
  e.xkey.keycode = keycode;
  e.xkey.state = state;
  return e;
}

}  // namespace

TEST(KeyEvents, LookupFindsWhatWasFiled) {
  const std::string kReturn = "\r";
  const std::string kNone;
  const struct {
    const char* name;
    int type;
    uint32_t serial;
    KeySym keysym;
    const std::string* text;  // null: a release
    int count;
  } kCases[] = {
      {"press with text", KeyPress, 11, XK_Return, &kReturn, 1},
      {"press without text", KeyPress, 12, XK_F4, &kNone, 0},
      {"release", KeyRelease, 13, XK_Return, nullptr, 0},
  };
  // Both presses use keycode 0, so they are one key whose answer changes, and the higher serial
  // selects the second answer.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      XLock lock(g_mu);
      store_key(key_event(c.type, c.serial).xkey, c.keysym, c.text);
    }
    // A separately built event with the same fields finds the answer, as a copy held by the
    // program would.
    XEvent e = key_event(c.type, c.serial);
    char buf[8] = {};
    KeySym keysym = NoSymbol;
    EXPECT_EQ(XLookupString(&e.xkey, buf, sizeof buf, &keysym, nullptr), c.count);
    EXPECT_EQ(keysym, c.keysym);
    EXPECT_EQ(XLookupKeysym(&e.xkey, 0), c.keysym);
    if (c.text) {
      EXPECT_EQ(std::string(buf, size_t(c.count)), *c.text);
    }
  }
  // Serial 999 is above those filed here, so it is keycode 99 that leaves the event without an
  // answer. The keysym is reset to NoSymbol, while the buffer keeps its dashes.
  XEvent unknown = key_event(KeyPress, 999, 99);
  KeySym keysym = XK_a;
  char buf[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(XLookupString(&unknown.xkey, buf, 4, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, KeySym(NoSymbol)) << "an event of a key without an entry has no keysym";
  EXPECT_EQ(std::string(buf, 4), "----");
  EXPECT_EQ(XLookupKeysym(&unknown.xkey, 0), KeySym(NoSymbol));
  EXPECT_EQ(XLookupString(nullptr, buf, 4, &keysym, nullptr), 0);
}

// Every event keeps its answer, however many came after it; a key that goes on giving the
// same answer files nothing new, and one whose answer changes (an accent from a dead key)
// gives each event the answer it had.
TEST(KeyEvents, EveryEventKeepsItsAnswerWhileTheTableStaysSmall) {
  XLock lock(g_mu);
  // Entries left by earlier tests would upset the exact counts below.
  forget_keys();
  const uint32_t kFirst = 100000;
  const uint32_t kCount = 5000;
  // Presses take serials 100000 to 104999 and releases 105000 to 109999. The first letter is
  // 100000 % 26 = 4, an e, and the alphabet repeats from there.
  for (uint32_t serial = kFirst; serial < kFirst + kCount; serial++) {
    const unsigned letter = serial % 26;
    std::string text(1, char('a' + letter));
    store_key(key_event(KeyPress, serial, 'A' + letter).xkey, KeySym(XK_a + letter), &text);
    store_key(key_event(KeyRelease, serial + kCount, 'A' + letter).xkey, KeySym(XK_a + letter),
              nullptr);
  }
  EXPECT_EQ(key_answers(), 52u) << "one answer per key and type";
  for (uint32_t serial = kFirst; serial < kFirst + kCount; serial++) {
    XEvent e = key_event(KeyPress, serial, 'A' + serial % 26);
    char c = 0;
    ASSERT_EQ(XLookupString(&e.xkey, &c, 1, nullptr, nullptr), 1) << serial;
    ASSERT_EQ(c, char('a' + serial % 26)) << serial;
    XEvent release = key_event(KeyRelease, serial + kCount, 'A' + serial % 26);
    ASSERT_EQ(XLookupKeysym(&release.xkey, 0), KeySym(XK_a + serial % 26)) << serial;
  }
  // Serial 99999 maps to the letter d, whose first press was filed at 100025.
  XEvent early = key_event(KeyPress, kFirst - 1, 'A' + (kFirst - 1) % 26);
  EXPECT_EQ(XLookupKeysym(&early.xkey, 0), KeySym(NoSymbol))
      << "an event before its key's first answer has none";

  const struct {
    uint32_t serial;
    const char* text;
  } kAccent[] = {{300000, "e"}, {300002, "\xC3\xA9"}, {300004, "e"}, {300006, "e"}};
  // The loop above already filed e for this key, so 300000 adds nothing. The accent at 300002 and
  // the return to e at 300004 add one entry each, and 300006 repeats the last, giving 52 + 2.
  for (const auto& a : kAccent) {
    std::string text = a.text;
    store_key(key_event(KeyPress, a.serial, 'E').xkey, XK_e, &text);
  }
  EXPECT_EQ(key_answers(), 54u) << "two changes of one key's answer";
  for (const auto& a : kAccent) {
    XEvent e = key_event(KeyPress, a.serial, 'E');
    char buf[4] = {};
    // The accented letter is two bytes in UTF-8, so n is 2 for it and 1 for the others.
    int n = XLookupString(&e.xkey, buf, 4, nullptr, nullptr);
    EXPECT_EQ(std::string(buf, size_t(n)), a.text) << a.serial;
  }
  XEvent shifted = key_event(KeyPress, 300006, 'E', ShiftMask);
  EXPECT_EQ(XLookupKeysym(&shifted.xkey, 0), KeySym(NoSymbol)) << "the state belongs to the key";
  forget_keys();
  EXPECT_EQ(key_answers(), 0u);
}
