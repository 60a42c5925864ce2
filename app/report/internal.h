// What the report's files share of the mount list's reading; nothing outside app/report/
// includes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/report/report.h"

// True for a type without storage of its own, left out unless all are asked for.
bool is_pseudo(std::string_view type);

// True for a type whose free-space query the kernel answers from memory or a local device,
// so that it is asked directly rather than under the watch.
bool is_direct(std::string_view type);

// Reads the whole list; false with the error text when it cannot be opened or read, and
// opened false when it could not even be opened.
bool read_list(const std::string& path, std::string& text, std::string& err, bool& opened);

// The records of the list, in order; a malformed line hides nothing after it, it is skipped
// like a blank one.
std::vector<MountLine> records_of(const std::string& text);

// True when the comma list of mount options holds the option.
bool has_option(std::string_view options, std::string_view option);
