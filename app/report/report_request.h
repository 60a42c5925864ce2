// What the report options ask for, read one word at a time by the report's walk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/report/report.h"

// A word of the report options that may name a file or directory, and where it stands.
struct PathWord {
  size_t at;
  std::string text;
};

// What the report options ask for.
struct ReportRequest {
  ReportStyle style;
  MountFilter filter;
  bool json = false;
  bool metrics = false;
  std::string write_path;        // where the report goes instead of standard output
  std::string colour = "never";  // when the bars are coloured: auto, always or never
  bool fit = false;              // the bar fitted to the terminal
  bool width_given = false;
  std::vector<PathWord> words;  // the words that may name files, asked after the walk
  bool options_ended = false;   // after "--" every word is a path
};

// Converts as atoi does (leading blanks, a sign, digits up to the first non-digit, none
// gives 0), but saturates at the int limits instead of overflowing.
int atoi_saturating(const char* s);

// Reads one report option at args[i] into req, consuming its value; true when it ends the
// walk (help, the self test, an error), with what the command gives in early.
bool read_report_option(const std::vector<std::string>& args, size_t& i, ReportRequest& req,
                        Result& early);
