// The key side table: what XLookupString and XLookupKeysym find for a key event's serial,
// and how many entries outlive the events they belong to.
#include <gtest/gtest.h>

#include <string>

#include "xwin32/core/core.h"

namespace {

XEvent key_event(int type, uint32_t serial) {
  XEvent e = {};
  e.xkey.type = type;
  e.xkey.serial = serial;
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
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      XLock lock(g_mu);
      store_key(c.serial, c.keysym, c.text);
    }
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
  XEvent unknown = key_event(KeyPress, 999);
  KeySym keysym = XK_a;
  char buf[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(XLookupString(&unknown.xkey, buf, 4, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, KeySym(NoSymbol)) << "an event without an entry has no keysym";
  EXPECT_EQ(std::string(buf, 4), "----");
  EXPECT_EQ(XLookupKeysym(&unknown.xkey, 0), KeySym(NoSymbol));
  EXPECT_EQ(XLookupString(nullptr, buf, 4, &keysym, nullptr), 0);
}

// The entries of events long taken go; the last 256 taken keep theirs, as do events of
// other types, which have none to drop.
TEST(KeyEvents, RetiredEntriesStayBounded) {
  const size_t kKept = 256;
  const uint32_t kFirst = 100000;
  const uint32_t kCount = 5000;
  const size_t before = g_key_events.size();
  for (uint32_t serial = kFirst; serial < kFirst + kCount; serial++) {
    XLock lock(g_mu);
    std::string text(1, char('a' + serial % 26));
    store_key(serial, KeySym(XK_a + serial % 26), &text);
    retire_event(key_event(KeyPress, serial));
    retire_event(key_event(ButtonPress, serial));
    ASSERT_LE(g_key_events.size(), before + kKept) << serial;
  }
  for (uint32_t serial = kFirst + kCount - uint32_t(kKept); serial < kFirst + kCount; serial++) {
    XEvent e = key_event(KeyPress, serial);
    char c = 0;
    ASSERT_EQ(XLookupString(&e.xkey, &c, 1, nullptr, nullptr), 1) << serial;
    EXPECT_EQ(c, char('a' + serial % 26));
  }
  XEvent gone = key_event(KeyPress, kFirst + kCount - uint32_t(kKept) - 1);
  EXPECT_EQ(XLookupKeysym(&gone.xkey, 0), KeySym(NoSymbol)) << "the 257th event back is gone";
}
