// The only place where fillmeter differs between Linux and Windows.
#pragma once

#include "app/fillmeter.h"

// The operating system's free-space query for a directory path; ok is false when the path
// cannot be queried.
FreeSpace platform_free_space(const char* path);
