// Keysym names, both ways.
#include <gtest/gtest.h>

#include <thread>

#include "xwin32/xlib.h"

TEST(Keysym, StringToKeysym) {
  const struct {
    const char* name;
    KeySym keysym;
  } kCases[] = {
      {"a", XK_a},
      {"Z", XK_Z},
      {" ", XK_space},
      {"space", XK_space},
      {"\xE9", 0xE9},
      {"Return", XK_Return},
      {"return", NoSymbol},
      {"BackSpace", XK_BackSpace},
      {"Tab", XK_Tab},
      {"Escape", XK_Escape},
      {"Delete", XK_Delete},
      {"Home", XK_Home},
      {"Left", XK_Left},
      {"Up", XK_Up},
      {"Right", XK_Right},
      {"Down", XK_Down},
      {"Page_Up", XK_Page_Up},
      {"Page_Down", XK_Page_Down},
      {"End", XK_End},
      {"Insert", XK_Insert},
      {"F1", NoSymbol},
      {"KP_0", NoSymbol},
      {"", NoSymbol},
      {nullptr, NoSymbol},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(XStringToKeysym(c.name), c.keysym) << (c.name ? c.name : "(null)");
}

TEST(Keysym, KeysymToString) {
  const struct {
    KeySym keysym;
    const char* name;  // null: no name
  } kCases[] = {
      {XK_a, "a"},           {XK_space, " "},         {XK_asciitilde, "~"},
      {0x7F, nullptr},       {0x1F, nullptr},         {XK_BackSpace, "BackSpace"},
      {XK_Tab, "Tab"},       {XK_Return, "Return"},   {XK_Escape, "Escape"},
      {XK_Home, "Home"},     {XK_Page_Up, "Page_Up"}, {XK_Page_Down, "Page_Down"},
      {XK_End, "End"},       {XK_Insert, "Insert"},   {XK_Delete, "Delete"},
      {XK_F1, "F1"},         {XK_F11, "F11"},         {XK_F35, "F35"},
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
