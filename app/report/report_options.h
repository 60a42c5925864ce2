// The options of fillmeter's report and console runner, as one table: the option walk, the
// common parser's list of application words, the usage and help texts, the shell
// completions and the man page check are all made from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which option a row is; the walks switch over it.
enum class OptionId {
  help,
  version,
  logging,
  interval,
  verbose,
  quiet,
  width,
  sort,
  all,
  selftest,
  logic,
  type,
  exclude_type,
  avail,
  inodes,
  json,
  local,
  metrics,
  write,
  output,
  si,
  bytes,
  total,
  dedupe,
  color,
  thresholds,
  fit,
  type_column,
  end_of_options,
  path
};

// Where a row is shown: the first report options (after the help's usage line), the
// console options, the later report options; or nowhere, a word that only the entry reads.
// A row without help is a second name whose help is on the line of the row before.
enum class OptionGroup { first, console, later, entry };

// How an option takes its value: none; the next word, or the text after '=' where that form
// is read (a missing value is the option's own error); the next word only when it is no
// option (else none); or only the text after '='.
enum class ValueKind { none, required, word_or_none, attached };

// What a shell offers for the value.
enum class ValueWords { none, file, columns, sort_keys, color_words, fs_types };

struct AppOption {
  OptionId id;
  const char* name;  // "--width", "-h"; "PATH" for a word that names a file
  ValueKind value;
  bool equals;      // "--name=value" is read
  const char* arg;  // the value as the help names it: "N", "FILE", "[=LIST]"; "" for none
  OptionGroup group;
  ValueWords words;
  const char* help;  // the help, a line or more separated by '\n'; "" for none
};

// The table, in the order of the help.
const std::vector<AppOption>& app_options();

// The option as the help and usage show it: "--width N", "--output[=LIST]", "--json".
std::string option_label(const AppOption& o);

// The row args[i] names, among those the filter admits, or null; sets value (and consumes
// the next argument) as the row takes it, and has_value when there was one.
const AppOption* match_option(const std::vector<std::string>& args, size_t& i,
                              bool (*admit)(const AppOption&), std::string& value, bool& has_value);

// The words the common option parser passes on to the report: each option, and
// "--word=" for one that takes a value (every one of the first options).
std::vector<std::string> app_option_words();

// "app options: --all --logic ... (common options come first; --logic ... is verbatim)".
std::string app_usage_line();

// The lines after the common options' usage: the later report options, one a line.
std::string report_option_usage();

// The report's help: its title and usage line, then each group's options.
std::vector<std::string> report_help();

// The sort keys, the --color words and the column names a shell offers.
const std::vector<std::string>& sort_key_words();
const std::vector<std::string>& color_words();
