// The report options beyond the first help text, read from their table: the words the
// common option parser passes on, the usage line and the help lines.
#include <string>
#include <vector>

#include "app/fillmeter.h"

namespace {

const char kTable[] =
#include "app/report/report_options.inc"
    ;

std::vector<ReportOption> parse_table() {
  std::vector<ReportOption> options;
  const std::string text = kTable;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    const std::string help = line.substr(tab2 + 1);
    if (tab1 == 0 && !options.empty()) {
      options.back().help.push_back(help);
      continue;
    }
    options.push_back(
        ReportOption{line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), {help}});
  }
  return options;
}

// "--write FILE", "--output[=LIST]", "--json".
std::string with_value(const ReportOption& o) {
  if (o.value.empty()) return o.word;
  return o.word + (o.value[0] == '[' ? "" : " ") + o.value;
}

}  // namespace

const std::vector<ReportOption>& report_options() {
  static const std::vector<ReportOption> options = parse_table();
  return options;
}

std::vector<std::string> report_option_words() {
  std::vector<std::string> words;
  for (const ReportOption& o : report_options()) {
    if (o.word.compare(0, 2, "--") != 0) continue;
    words.push_back(o.word);
    if (!o.value.empty()) words.push_back(o.word + "=");
  }
  return words;
}

std::string report_option_usage() {
  std::string line = "more app options:";
  for (const ReportOption& o : report_options()) line += " " + with_value(o);
  return line + " (see --logic run --help)\n";
}

// Each option in a column of 12, or followed by two blanks where it is wider; the lines
// that go on line up under the first.
std::vector<std::string> report_option_help() {
  std::vector<std::string> lines = {"more report options:"};
  for (const ReportOption& o : report_options()) {
    const std::string name = with_value(o);
    const size_t pad = name.size() < 10 ? 12 - name.size() : 2;
    lines.push_back("  " + name + std::string(pad, ' ') + o.help[0]);
    for (size_t i = 1; i < o.help.size(); ++i) lines.push_back(std::string(14, ' ') + o.help[i]);
  }
  return lines;
}
