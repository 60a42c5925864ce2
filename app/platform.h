// The only place where fillmeter differs between Linux and Windows.
#pragma once

#include "app/fillmeter.h"

// The operating system's free-space query for a directory path; ok is false when the path
// cannot be queried.
FreeSpace platform_free_space(const char* path);

// The same query asked in this thread, for the file systems whose answer never waits on a
// device, a daemon or a network.
FreeSpace platform_free_space_direct(const char* path);
