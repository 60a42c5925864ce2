// The report options' walk: one word at a time into the request the report is made from.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/report/report.h"
#include "app/report/report_options.h"
#include "app/report/report_request.h"

// Saturates where atoi would overflow: a long run of digits is the limit, never a wrap.
int atoi_saturating(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  const long long limit = neg ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > limit) v = limit;
  }
  return static_cast<int>(neg ? -v : v);
}

namespace {

// Adds the types of a comma list; empty items name nothing.
void add_types(const std::string& list, std::vector<std::string>& types) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) types.push_back(list.substr(at, end - at));
    at = end + 1;
  }
}

// The first item of a comma list that stands in it twice, or "".
std::string repeated_item(const std::string& list) {
  std::vector<std::string> seen;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    if (std::find(seen.begin(), seen.end(), item) != seen.end()) return item;
    seen.push_back(item);
    at = end + 1;
  }
  return "";
}

// The rows the report options' walk reads: all but the entry's own word.
bool report_option(const AppOption& o) { return o.group != OptionGroup::entry; }

// Ends the walk with an error line and rc 2.
bool stop_with(Result& early, const std::string& line) {
  early.err.push_back(line);
  early.rc = 2;
  return true;
}

// The columns of an --output list; true, with the error in early, for an unknown or a
// repeated name.
bool read_columns(const std::string& list, ReportRequest& req, Result& early) {
  std::string bad;
  if (!parse_columns(list, req.style.columns, bad)) {
    return stop_with(early, fmt("fillmeter: error: --output: unknown column '%s' (valid: %s)",
                                bad.c_str(), column_names().c_str()));
  }
  const std::string twice = repeated_item(list);
  if (twice.empty()) return false;
  return stop_with(early,
                   fmt("fillmeter: error: --output: column '%s' given twice", twice.c_str()));
}

// The two colour levels of a "WARN,CRIT" pair: whole percentages from 0 to 100, the first
// not above the second; false when the text is not such a pair.
bool parse_thresholds(const std::string& text, int& warn, int& crit) {
  int levels[2] = {0, 0};
  size_t at = 0;
  for (int k = 0; k < 2; ++k) {
    const size_t end = k == 0 ? text.find(',') : text.size();
    if (end == std::string::npos || end == at) return false;
    int v = 0;  // held at 1000 at most: past 100 is past 100, however long
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = std::min(v * 10 + (text[i] - '0'), 1000);
    }
    if (v > 100) return false;
    levels[k] = v;
    at = end + 1;
  }
  if (levels[0] > levels[1]) return false;
  warn = levels[0];
  crit = levels[1];
  return true;
}

}  // namespace

// Reads one report option at args[i] into req; true when it ends the walk (help, the self
// test, an error), with what the command gives in early.
bool read_report_option(const std::vector<std::string>& args, size_t& i, ReportRequest& req,
                        Result& early) {
  const std::string& a = args[i];
  if (req.options_ended || (!a.empty() && a[0] != '-')) {
    req.words.push_back(PathWord{i, a});
    return false;
  }
  std::string value;
  bool has = false;
  const AppOption* o = match_option(args, i, report_option, value, has);
  const std::string unknown = fmt("unknown option: %s (see --help)", a.c_str());
  if (o == nullptr) return stop_with(early, unknown);
  switch (o->id) {
    case OptionId::help:
      early.out = report_help();
      early.rc = 0;
      return true;
    case OptionId::selftest:
      early = selftest_result();
      return true;
    case OptionId::width:
      if (!has) return stop_with(early, unknown);
      req.style.width = atoi_saturating(value.c_str());
      req.width_given = true;
      return false;
    case OptionId::sort:
      if (!has) return stop_with(early, unknown);
      req.style.key = value == "free"   ? SortKey::free
                      : value == "name" ? SortKey::name
                                        : SortKey::used;
      return false;
    case OptionId::all:
      req.filter.include_pseudo = true;
      return false;
    case OptionId::avail:
      req.style.avail = true;
      return false;
    case OptionId::inodes:
      req.style.inodes = true;
      return false;
    case OptionId::json:
      req.json = true;
      return false;
    case OptionId::local:
      req.filter.local_only = true;
      return false;
    case OptionId::metrics:
      req.metrics = true;
      return false;
    case OptionId::si:
      req.style.units = Units::si;
      return false;
    case OptionId::bytes:
      req.style.units = Units::bytes;
      return false;
    case OptionId::total:
      req.style.total = true;
      return false;
    case OptionId::fit:
      req.fit = true;
      return false;
    case OptionId::dedupe:
      req.filter.one_per_file_system = true;
      return false;
    case OptionId::thresholds:
      if (!has) return stop_with(early, unknown);
      if (parse_thresholds(value, req.style.warn_pct, req.style.crit_pct)) return false;
      return stop_with(early, fmt("fillmeter: error: invalid --thresholds '%s' (want WARN,CRIT: "
                                  "whole numbers 0 to 100, WARN <= CRIT)",
                                  value.c_str()));
    case OptionId::type_column:  // the type is always shown
      return false;
    case OptionId::end_of_options:
      req.options_ended = true;
      return false;
    case OptionId::write:
      if (!has) return stop_with(early, unknown);
      req.write_path = value;
      if (value.empty()) return stop_with(early, "fillmeter: error: --write needs a file");
      return false;
    case OptionId::type:
    case OptionId::exclude_type: {
      if (!has) return stop_with(early, unknown);
      const bool exclude = o->id == OptionId::exclude_type;
      std::vector<std::string>& types = exclude ? req.filter.exclude_types : req.filter.types;
      const size_t before = types.size();
      add_types(value, types);
      if (types.size() > before) return false;
      return stop_with(early,
                       fmt("fillmeter: error: %s needs a type (a comma list of names)", o->name));
    }
    case OptionId::output:  // without a list, every column
      return read_columns(has ? value : column_names(), req, early);
    case OptionId::color:
      req.colour = has ? value : "always";
      if (req.colour == "auto" || req.colour == "always" || req.colour == "never") return false;
      return stop_with(early, fmt("fillmeter: error: invalid --color '%s' (want auto, always or "
                                  "never)",
                                  req.colour.c_str()));
    default:
      return stop_with(early, unknown);
  }
}
