// Atoms and the close protocol of a window, with a display of the back end.
#include "tests/xwin32/xtest.h"

// Checks that atoms live in tables independent of any display, and that a window remembers the
// first of the protocols it is given.
TEST(Atom, TablesOutliveTheDisplay) {
  Atom a = XInternAtom(nullptr, "atom test: kept", False);
  Display* d = XOpenDisplay(nullptr);
  XCloseDisplay(d);
  EXPECT_EQ(XInternAtom(nullptr, "atom test: kept", True), a);
}

TEST_F(XTest, SetWmProtocolsKeepsTheFirstAtom) {
  Window w = XCreateSimpleWindow(dpy, 1, 0, 0, 200, 100, 1, 0, 0);
  Atom atoms[2] = {XInternAtom(dpy, "WM_DELETE_WINDOW", False),
                   XInternAtom(dpy, "WM_TAKE_FOCUS", False)};
  EXPECT_EQ(XSetWMProtocols(dpy, w, atoms, 2), 1);
  EXPECT_EQ(impl(w)->wm_protocol, atoms[0]);
  // A count of 0, a null array and an unknown window all report success but must leave the stored
  // atom alone.
  EXPECT_EQ(XSetWMProtocols(dpy, w, &atoms[1], 0), 1);
  EXPECT_EQ(XSetWMProtocols(dpy, w, nullptr, 1), 1);
  EXPECT_EQ(XSetWMProtocols(dpy, 99, atoms, 1), 1);
  EXPECT_EQ(impl(w)->wm_protocol, atoms[0]) << "ignored calls change nothing";
}
