// Checks the man page's option lists against the option tables: every option the parsers
// read has its entry in its section, and the page lists none that they do not read.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "app/docgen/docgen.h"
#include "app/report/report_options.h"
#include "toolkit/core/core.h"

namespace {

// The option words an entry's first line names: "\-\-write= file" gives --write.
void entry_words(std::string line, std::set<std::string>& words) {
  for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
  static const std::regex kWord(R"((?:^|[\s"])(--?[A-Za-z][A-Za-z-]*|--)(?=$|[\s"=[]))");
  for (std::sregex_iterator it(line.begin(), line.end(), kWord), end; it != end; ++it) {
    words.insert((*it)[1].str());
  }
  if (line == ".I path") words.insert("PATH");
}

// The words of the entries (.TP and .TQ items) of each section of the page.
std::map<std::string, std::set<std::string>> page_entries(std::istream& in) {
  std::map<std::string, std::set<std::string>> sections;
  std::string section, line;
  bool entry = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      entry = false;
    } else if (line == ".TP" || line == ".TQ") {
      entry = true;
    } else if (entry) {
      entry_words(line, sections[section]);
      entry = false;
    }
  }
  return sections;
}

// What the tables say each section lists.
std::map<std::string, std::set<std::string>> table_entries() {
  std::map<std::string, std::set<std::string>> sections;
  for (const BkCommonOption& o : bk_common_options()) {
    if (o.id != BkOptionId::logic) sections["COMMON OPTIONS"].insert(o.name);
  }
  for (const AppOption& o : app_options()) {
    const bool console = o.group == OptionGroup::console;
    sections[console ? "CONSOLE OPTIONS" : "REPORT OPTIONS"].insert(o.name);
  }
  return sections;
}

}  // namespace

int check_man_page(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", path);
    return 2;
  }
  const auto page = page_entries(in);
  int faults = 0;
  for (const auto& [section, words] : table_entries()) {
    const auto found = page.find(section);
    const std::set<std::string> none;
    const std::set<std::string>& listed = found != page.end() ? found->second : none;
    for (const std::string& w : words) {
      if (listed.count(w) == 0) {
        std::fprintf(stderr, "%s: %s has no entry for %s\n", path, section.c_str(), w.c_str());
        ++faults;
      }
    }
    for (const std::string& w : listed) {
      if (words.count(w) == 0) {
        std::fprintf(stderr, "%s: %s lists %s, which no parser reads there\n", path,
                     section.c_str(), w.c_str());
        ++faults;
      }
    }
  }
  return faults == 0 ? 0 : 1;
}
