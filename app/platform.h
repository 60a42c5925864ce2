// The only place where fillmeter differs between Linux and Windows.
#pragma once

#include "app/fillmeter.h"

// The operating system's free-space query for a directory path, asked in this thread; ok
// is false when the path cannot be queried.
FreeSpace platform_free_space(const char* path);

// Asks query about every path of the batch where a hung query cannot hold up the process,
// each given kWatchSeconds to answer. A path that did not answer is left answered = false,
// and so is a path whose earlier query is still stuck: it is not asked again until that
// query has returned.
void platform_free_space_watched(FreeSpaceQuery query, WatchedQuery* batch, size_t n);
