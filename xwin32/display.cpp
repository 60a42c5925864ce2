// Display record, handle tables, the one lock, open/close and flushing.
#include "xwin32/xlib.h"

int XInitThreads(void) { return 1; }
