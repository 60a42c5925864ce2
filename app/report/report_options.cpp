// The report's option table and what is made from it: the matching of a word to its row,
// the words the common parser passes on, the usage lines and the help.
#include <algorithm>
#include <cstring>

#include "app/report/report.h"
#include "app/report/report_options.h"

namespace {

using G = OptionGroup;
using V = ValueKind;
using W = ValueWords;

// id, name, value, '=' form, value's name, group, value words, help
const std::vector<AppOption> kOptions = {
    {OptionId::width, "--width", V::required, true, "N", G::first, W::none,
     "bar width (default 40)"},
    {OptionId::sort, "--sort", V::required, true, "X", G::first, W::sort_keys,
     "sort by used% (default), free space, or mount name"},
    {OptionId::all, "--all", V::none, false, "", G::first, W::none,
     "include pseudo filesystems (proc, sysfs, tmpfs, ...)"},
    {OptionId::selftest, "--selftest", V::none, false, "", G::first, W::none,
     "run built-in checks"},
    {OptionId::logic, "--logic", V::none, false, "", G::entry, W::none, ""},
    {OptionId::help, "--help", V::none, false, "", G::console, W::none,
     "show this help and exit 0"},
    {OptionId::help, "-h", V::none, false, "", G::console, W::none, ""},
    {OptionId::version, "--version", V::none, false, "", G::console, W::none,
     "print app name + version and exit 0"},
    {OptionId::logging, "--logging", V::required, true, "FILE.csv", G::console, W::file,
     "CSV log, append (header "
     "timestamp,app,event,root_total_bytes,root_used_bytes,root_free_bytes,root_used_pct)"},
    {OptionId::interval, "--interval", V::required, true, "SECONDS", G::console, W::none,
     "logging sample interval (default 5, must be > 0)"},
    {OptionId::verbose, "--verbose", V::none, false, "/ --quiet", G::console, W::none,
     "common-option diagnostics"},
    {OptionId::quiet, "--quiet", V::none, false, "", G::console, W::none, ""},
    {OptionId::all, "-a", V::none, false, "", G::later, W::none, "the same as --all"},
    {OptionId::type, "--type", V::required, true, "T", G::later, W::fs_types,
     "only file systems of type T (a comma list; may be repeated)"},
    {OptionId::type, "-t", V::required, false, "T", G::later, W::fs_types, "the same as --type T"},
    {OptionId::exclude_type, "--exclude-type", V::required, true, "T", G::later, W::fs_types,
     "leave out file systems of type T (a comma list; may repeat)"},
    {OptionId::exclude_type, "-x", V::required, false, "T", G::later, W::fs_types,
     "the same as --exclude-type T"},
    {OptionId::avail, "--avail", V::none, false, "", G::later, W::none,
     "add AVAIL, the space left to unprivileged users"},
    {OptionId::inodes, "--inodes", V::none, false, "", G::later, W::none,
     "inode counts instead of bytes (IUSED%, IUSED, ITOTAL; IFREE with --avail)"},
    {OptionId::inodes, "-i", V::none, false, "", G::later, W::none, "the same as --inodes"},
    {OptionId::json, "--json", V::none, false, "", G::later, W::none,
     "the report as one JSON document"},
    {OptionId::local, "--local", V::none, false, "", G::later, W::none,
     "only file systems on this machine, none served over the network"},
    {OptionId::local, "-l", V::none, false, "", G::later, W::none, "the same as --local"},
    {OptionId::metrics, "--metrics", V::none, false, "", G::later, W::none,
     "the report as Prometheus metrics (text exposition format)"},
    {OptionId::write, "--write", V::required, true, "FILE", G::later, W::file,
     "the report into FILE, written whole or not at all"},
    {OptionId::output, "--output", V::word_or_none, true, "[=LIST]", G::later, W::columns,
     "these columns in this order, all without a list; LIST is a comma list of"},
    {OptionId::si, "--si", V::none, false, "", G::later, W::none,
     "sizes in powers of 1000 (k, M, G, T, P)"},
    {OptionId::si, "-H", V::none, false, "", G::later, W::none, "the same as --si"},
    {OptionId::bytes, "--bytes", V::none, false, "", G::later, W::none, "sizes in bytes"},
    {OptionId::total, "--total", V::none, false, "", G::later, W::none,
     "a last row with the sums, each file system counted once"},
    {OptionId::dedupe, "--dedupe", V::none, false, "", G::later, W::none,
     "each file system once, at its shortest mount point"},
    {OptionId::color, "--color", V::attached, true, "[=WHEN]", G::later, W::color_words,
     "bars coloured by fullness: auto, always (bare --color), never"},
    {OptionId::thresholds, "--thresholds", V::required, true, "W,C", G::later, W::none,
     "colour levels: yellow from W%, red from C% (default 50,90)"},
    {OptionId::fit, "--fit", V::none, false, "", G::later, W::none,
     "rows as wide as the terminal: the bar fitted (at most --width), long names "
     "shortened in the middle"},
    {OptionId::type_column, "-T", V::none, false, "", G::later, W::none,
     "accepted; the type is always shown"},
    {OptionId::end_of_options, "--", V::none, false, "", G::later, W::none,
     "ends the options: every word after it is a PATH"},
    {OptionId::path, "PATH", V::none, false, "", G::later, W::file,
     "only the file system that holds PATH (a file or directory)"},
};

// "source fstype ...": the column names as words, so that the help can break the list.
std::string column_words() {
  std::string names = column_names();
  std::replace(names.begin(), names.end(), ',', ' ');
  return names;
}

// The help's sections: the line above each group, and the column its help starts in.
struct HelpGroup {
  // Matched against each row's group; OptionGroup::entry has no section here, which keeps --logic
  // out of the help.
  OptionGroup group;
  const char* title;  // null: the group follows the usage line
  // Counted after the two blanks that open each line, so 12 puts the help text at offset 14.
  size_t column;
};
// The sections come out in this order, whatever the order of the groups in kOptions; within a
// section the rows keep the table's order.
const HelpGroup kHelpGroups[] = {
    {G::first, nullptr, 12},
    {G::console, "common console options:", 23},
    {G::later, "more report options:", 12},
};

// The help lines of one option: the label in its column, or followed by two blanks where
// it is wider; the lines that go on line up under the first. Where wrap is set the help
// is broken between words so that no line is wider than 80 columns. A row without help is
// a second name of the row before.
void add_help(const AppOption& o, size_t column, bool wrap, std::vector<std::string>& lines) {
  if (o.help[0] == '\0') return;
  const std::string label = option_label(o);
  // The sum stands on the label's side because column - label.size() is unsigned and would wrap
  // for a label wider than the column. With column 12, "--width N" (9) gets 3 blanks and its text
  // starts at offset 14; "--output[=LIST]" (15) gets 2 and starts at 19, while its further lines
  // still start at 14.
  const size_t pad = label.size() + 2 < column ? column - label.size() : 2;
  std::string line = "  " + label + std::string(pad, ' ');
  std::string text = o.help;
  // The table's help for this row ends in "a comma list of"; the names are added here so that the
  // help follows column_names(). They are separated by blanks because the loop below breaks only
  // at blanks.
  if (o.id == OptionId::output) text += " " + column_words();
  if (!wrap) {
    lines.push_back(line + text);
    return;
  }
  // True while the line holds only its label or indent. The next word then goes in without a blank
  // before it and without the width test, so each line takes at least one word and the loop moves
  // on even for a very long word.
  bool at_start = true;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the blank before the word: a line of 74 and a word of 5 make exactly 80 and stay
    // together, a word of 6 starts a new line.
    if (!at_start && line.size() + 1 + word.size() > 80) {
      lines.push_back(line);
      line = std::string(column + 2, ' ');
      at_start = true;
    }
    line += (at_start ? "" : " ") + word;
    at_start = false;
    // After the last word this is one past text.size(), which is why the loop tests with < and not
    // for equality.
    at = end + 1;
  }
  lines.push_back(line);
}

// The help lines of the group's options.
void add_group(OptionGroup group, size_t column, std::vector<std::string>& lines) {
  for (const AppOption& o : kOptions) {
    if (o.group == group) add_help(o, column, group == G::later, lines);
  }
}

}  // namespace

// The reference, like the row pointers match_option returns, stays good until the program ends.
// The table is filled during this file's static initialization, so a static initializer elsewhere
// must not rely on it.
const std::vector<AppOption>& app_options() { return kOptions; }

std::string option_label(const AppOption& o) {
  // An argument in brackets carries its own '=' and is joined directly; others follow a blank. The
  // "/ --quiet" of the --verbose row yields "--verbose / --quiet", which is how --quiet, a row
  // without help, gets shown.
  if (o.arg[0] == '\0') return o.name;
  return std::string(o.name) + (o.arg[0] == '[' ? "" : " ") + o.arg;
}

// Needs i < args.size(). On return i is at the last word used, so a caller's loop still steps once
// itself. Without a value, value keeps what it held before; only has_value tells.
const AppOption* match_option(const std::vector<std::string>& args, size_t& i,
                              bool (*admit)(const AppOption&), std::string& value,
                              bool& has_value) {
  const std::string& a = args[i];
  has_value = false;
  for (const AppOption& o : kOptions) {
    // "PATH" is a label for the help, and a file of that name must not match as an option.
    if (o.id == OptionId::path || !admit(o)) continue;
    const size_t n = std::strlen(o.name);
    // Only a prefix test so far: "--" matches the start of every long option, and "--type" that of
    // "--type-x". The length test below turns such rows away and the search goes on.
    if (a.compare(0, n, o.name) != 0) continue;
    if (a.size() > n) {
      if (!o.equals || a[n] != '=') continue;
      // Text after '=' counts as a value even when empty: "--type=" gives "" with has_value true.
      value = a.substr(n + 1);
      has_value = true;
      return &o;
    }
    const bool next = i + 1 < args.size();
    // The next word is taken even if it begins with '-': "--write --json" makes "--json" the file.
    // With no word left the row is still returned, has_value false, and the caller has to report
    // it.
    if (o.value == V::required && next) {
      value = args[++i];
      has_value = true;
    } else if (o.value == V::word_or_none && next && !args[i + 1].empty() &&
               args[i + 1][0] != '-') {
      // Reached only for a word that is neither empty nor begins with '-', so "--output --json"
      // leaves "--json" for the next call.
      value = args[++i];
      has_value = true;
    }
    // An attached option ends here without looking further: in "--color always" the second word
    // stays in args as a word of its own.
    return &o;
  }
  return nullptr;
}

std::vector<std::string> app_option_words() {
  std::vector<std::string> words;
  for (const AppOption& o : kOptions) {
    // Drops the one-dash names and PATH; the bare "--" passes the test and is in the list.
    if (std::strncmp(o.name, "--", 2) != 0) continue;
    if (o.group == G::console) continue;  // read by the common parser itself
    words.push_back(o.name);
    // Rows outside the later group get the '=' form even without a value, so "--all=" and
    // "--logic=" are listed but "--json=" is not.
    if (o.group != G::later || o.value != V::none) words.push_back(std::string(o.name) + "=");
  }
  return words;
}

std::string app_usage_line() {
  std::vector<std::string> names;
  for (const AppOption& o : kOptions) {
    if (o.group == G::first || o.id == OptionId::logic) names.push_back(o.name);
  }
  // Sorted by bytes, unlike the help: --all --logic --selftest --sort --width.
  std::sort(names.begin(), names.end());
  std::string line = "app options:";
  for (const std::string& n : names) line += " " + n;
  return line + " (common options come first; --logic ... is verbatim)";
}

std::string report_option_usage() {
  std::vector<std::string> lines = {"more app options (see --logic run --help):"};
  // The column has to agree with the later group's in kHelpGroups for both texts to line up alike.
  add_group(G::later, 12, lines);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

std::vector<std::string> report_help() {
  std::vector<std::string> lines = {
      "fillmeter - ASCII bar chart of disk usage by mount point",
      "Usage: fillmeter [--width N] [--sort used|free|name] [--all]",
  };
  for (const HelpGroup& g : kHelpGroups) {
    if (g.title != nullptr) lines.push_back(g.title);
    add_group(g.group, g.column, lines);
  }
  return lines;
}

const std::vector<std::string>& sort_key_words() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<std::string> words = {"used", "free", "name"};
  return words;
}

const std::vector<std::string>& color_words() {
  static const std::vector<std::string> words = {"auto", "always", "never"};
  return words;
}
