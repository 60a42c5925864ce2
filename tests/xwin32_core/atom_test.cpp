// Atoms: numbers from 100 in order of first use, and their names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "xwin32/core/core.h"

TEST(Atom, NumberedFrom100InOrderOfFirstUse) {
  Atom first = XInternAtom(nullptr, "WM_DELETE_WINDOW", False);
  EXPECT_GE(first, 100u);
  EXPECT_EQ(XGetAtomName(nullptr, 99), nullptr) << "no atom below 100 is ever handed out";
  char* hundred = XGetAtomName(nullptr, 100);
  ASSERT_NE(hundred, nullptr) << "numbering starts at 100";
  free(hundred);

  EXPECT_EQ(XInternAtom(nullptr, "WM_DELETE_WINDOW", True), first);
  EXPECT_EQ(XInternAtom(nullptr, "WM_DELETE_WINDOW", False), first);
  EXPECT_EQ(XInternAtom(nullptr, "atom test: not yet", True), None);
  Atom second = XInternAtom(nullptr, "atom test: second", False);
  EXPECT_GT(second, first);
  Atom third = XInternAtom(nullptr, "atom test: third", False);
  EXPECT_EQ(third, second + 1) << "only-if-exists used up no number";
  EXPECT_NE(XInternAtom(nullptr, "atom test: Third", False), third) << "exact comparison";

  char* name = XGetAtomName(nullptr, second);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "atom test: second");
  free(name);
  EXPECT_EQ(XGetAtomName(nullptr, third + 1000), nullptr);
}
