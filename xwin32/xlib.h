// The Xlib subset that fillmeter and Brisk use, implemented on Win32.
#pragma once

extern "C" {
int XInitThreads(void);
}
