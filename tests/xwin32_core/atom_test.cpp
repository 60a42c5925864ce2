// Atoms: numbers from 100 in order of first use, and their names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "xwin32/core/core.h"

// Interns names under a null display and compares the resulting numbers with each other, so
// neither test depends on how many atoms the process made before it. The order of calls matters: a
// name has to be new when a lookup of existing names only is expected to miss it.
TEST(Atom, NumberedFrom100InOrderOfFirstUse) {
  Atom first = XInternAtom(nullptr, "WM_DELETE_WINDOW", False);
  EXPECT_GE(first, 100u);
  EXPECT_EQ(XGetAtomName(nullptr, 99), nullptr) << "no atom below 100 is ever handed out";
  char* hundred = XGetAtomName(nullptr, 100);
  ASSERT_NE(hundred, nullptr) << "numbering starts at 100";
  // The name is returned in memory that the caller releases with free.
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

TEST(Atom, ManyAtOnceAreNumberedInTheNamesOrder) {
  char a[] = "atoms test: a", b[] = "atoms test: b", fresh[] = "atoms test: never made";
  char* names[] = {a, b, a};
  Atom got[3] = {0, 0, 0};
  // The repeated a finds the atom its first entry made, so the three results are n, n + 1 and n.
  EXPECT_EQ(XInternAtoms(nullptr, names, 3, False, got), 1);
  EXPECT_GE(got[0], 100u);
  EXPECT_EQ(got[1], got[0] + 1);
  EXPECT_EQ(got[2], got[0]) << "a name given twice is one atom";
  EXPECT_EQ(XInternAtom(nullptr, "atoms test: b", True), got[1]);

  // Only those that exist: a new name is None and uses up no number.
  char* some[] = {b, fresh, a};
  // The 7s lie below the first atom number, so an entry the call left unwritten would show.
  Atom known[3] = {7, 7, 7};
  EXPECT_EQ(XInternAtoms(nullptr, some, 3, True, known), 0);
  EXPECT_EQ(known[0], got[1]);
  EXPECT_EQ(known[1], None);
  EXPECT_EQ(known[2], got[0]);
  EXPECT_EQ(XInternAtom(nullptr, "atoms test: next", False), got[1] + 1);
}
