// Keysym names, both ways: every name of the table and every one-character keysym comes
// back as itself, and the rules around the table hold (exact case, the function keys,
// keysyms without a name, one result per thread).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "xwin32/core/core.h"

TEST(Keysym, NamesRoundTrip) {
  std::set<KeySym> keysyms;
  for (size_t i = 0; i < kKeysymNameCount; i++) {
    const KeysymName& k = kKeysymNames[i];
    SCOPED_TRACE(k.name);
    EXPECT_GT(strlen(k.name), 1u) << "a one-character name is the character's own keysym";
    EXPECT_TRUE(keysyms.insert(k.keysym).second) << "one name per keysym";
    EXPECT_EQ(XStringToKeysym(k.name), k.keysym);
    // The space has its character for a name, as every printable character does.
    if (k.keysym == XK_space) continue;
    const char* back = XKeysymToString(k.keysym);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, k.name);
  }
  for (KeySym k = XK_space; k <= XK_asciitilde; k++) {
    const char* name = XKeysymToString(k);
    ASSERT_NE(name, nullptr) << std::hex << k;
    EXPECT_EQ(strlen(name), 1u);
    EXPECT_EQ(XStringToKeysym(name), k);
  }
}

// The names the program depends on, and the rules a table lookup alone would miss.
TEST(Keysym, StringToKeysym) {
  const struct {
    const char* name;
    KeySym keysym;
  } kCases[] = {
      {"Return", XK_Return},   {"BackSpace", XK_BackSpace},
      {"Page_Up", XK_Page_Up}, {"space", XK_space},
      {"\xE9", 0xE9},          {"return", NoSymbol},
      {"F1", NoSymbol},        {"KP_0", NoSymbol},
      {"", NoSymbol},          {nullptr, NoSymbol},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(XStringToKeysym(c.name), c.keysym) << (c.name ? c.name : "(null)");
}

TEST(Keysym, KeysymToString) {
  const struct {
    KeySym keysym;
    const char* name;  // null: no name
  } kCases[] = {
      {XK_Return, "Return"}, {XK_Page_Up, "Page_Up"}, {XK_space, " "}, {XK_F1, "F1"},
      {XK_F11, "F11"},       {XK_F35, "F35"},         {0x7F, nullptr}, {0x1F, nullptr},
      {XK_Shift_L, nullptr}, {XK_KP_Enter, nullptr},  {0, nullptr},
  };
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
  const char* mine = XKeysymToString(XK_Return);
  std::thread([] { XKeysymToString(XK_a); }).join();
  EXPECT_STREQ(mine, "Return");
}
