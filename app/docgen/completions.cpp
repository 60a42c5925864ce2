// Shell completions for bash, zsh and fish, written from the option tables: the options,
// and for their values the words they take (themes, render modes, sort keys, --color's
// words, the column names of --output, file system types, files).
#include <cstdio>
#include <string>
#include <vector>

#include "app/docgen/docgen.h"
#include "app/report/report.h"
#include "app/report/report_options.h"
#include "toolkit/core/core.h"

namespace {

// One option as a shell sees it, from either table.
struct ShellOption {
  std::string name;
  bool next_value;      // the next word is its value
  bool attached_value;  // "--name=value" is read
  std::string words;    // the words its value is one of, blank-separated; "" for none
  bool files = false;   // its value is a file
  bool types = false;   // its value is a comma list of file system types
  bool list = false;    // its value is a comma list of the words
  std::string help;     // its help's first line, or ""
};

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

std::string theme_words() {
  std::vector<std::string> names;
  for (const BkTheme& t : kBkThemes) names.push_back(t.name);
  return joined(names);
}

std::string column_words() {
  std::string names = column_names();
  for (char& c : names) c = c == ',' ? ' ' : c;
  return names;
}

std::vector<ShellOption> shell_options() {
  std::vector<ShellOption> options;
  for (const BkCommonOption& o : bk_common_options()) {
    ShellOption s{o.name, o.value, o.value, "", false, false, false, ""};
    if (o.words == BkValueWords::themes) s.words = theme_words();
    if (o.words == BkValueWords::render_modes) s.words = joined(bk_render_mode_words());
    s.files = o.words == BkValueWords::file;
    if (o.id == BkOptionId::logic) {
      s.next_value = true;
      s.attached_value = false;
      s.words = "mock selftest run";
    }
    options.push_back(s);
  }
  for (const AppOption& o : app_options()) {
    if (o.name[0] != '-' || o.id == OptionId::end_of_options) continue;
    bool known = false;
    for (const ShellOption& s : options) known = known || s.name == o.name;
    if (known) continue;  // a console option the common table has too
    ShellOption s{o.name,   o.value == ValueKind::required || o.value == ValueKind::word_or_none,
                  o.equals, "",
                  false,    false,
                  false,    ""};
    if (o.words == ValueWords::sort_keys) s.words = joined(sort_key_words());
    if (o.words == ValueWords::color_words) s.words = joined(color_words());
    if (o.words == ValueWords::columns) s.words = column_words(), s.list = true;
    s.files = o.words == ValueWords::file;
    s.types = o.words == ValueWords::fs_types;
    const std::string help = o.help;
    s.help = help.substr(0, help.find('\n'));
    options.push_back(s);
  }
  return options;
}

// The completions of a value for bash: words (the last item of a comma list), files or
// the kernel's file system types.
std::string bash_value(const ShellOption& o) {
  if (o.files) return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  if (o.types) return "_fillmeter_list \"$(awk '{print $NF}' /proc/filesystems 2>/dev/null)\"";
  if (o.list) return "_fillmeter_list \"" + o.words + "\"";
  return "COMPREPLY=($(compgen -W \"" + o.words + "\" -- \"$cur\"))";
}

bool has_value_words(const ShellOption& o) { return o.files || o.types || !o.words.empty(); }

}  // namespace

std::string bash_completion() {
  const std::vector<ShellOption> options = shell_options();
  std::string names, spaced, attached;
  for (const ShellOption& o : options) {
    names += (names.empty() ? "" : " ") + o.name;
    if (!has_value_words(o)) {
      // A number or a size: nothing to offer, and no file names either.
      if (o.next_value) spaced += "    " + o.name + ") return ;;\n";
      continue;
    }
    if (o.next_value) spaced += "    " + o.name + ") " + bash_value(o) + "; return ;;\n";
    if (o.attached_value) attached += "    " + o.name + ") " + bash_value(o) + "; return ;;\n";
  }
  return "# bash completion for fillmeter, made from its option tables.\n"
         "# Completes the last item of a comma list in $cur from the words in $1.\n"
         "_fillmeter_list() {\n"
         "  local head=\n"
         "  [[ $cur == *,* ]] && head=${cur%,*},\n"
         "  COMPREPLY=($(compgen -P \"$head\" -W \"$1\" -- \"${cur##*,}\"))\n"
         "}\n"
         "_fillmeter() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  # bash splits --name=value at the '=': complete the value of --name.\n"
         "  local eq=\n"
         "  if [[ $cur == = ]]; then\n"
         "    eq=$prev cur=\n"
         "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
         "    eq=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  fi\n"
         "  if [[ -n $eq ]]; then\n"
         "    case $eq in\n" +
         attached +
         "    esac\n"
         "    return\n"
         "  fi\n"
         "  case $prev in\n" +
         spaced +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         names +
         "\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -F _fillmeter fillmeter\n";
}

namespace {

// Text inside single quotes for zsh's _arguments: quotes, brackets and colons made safe.
std::string zsh_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '[' || c == ']' || c == ':') {
      out += std::string("\\") + c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string zsh_action(const ShellOption& o) {
  if (o.files) return "_files";
  if (o.types) return "_values -s , type $(awk '{print $NF}' /proc/filesystems 2>/dev/null)";
  if (o.list) return "_values -s , column " + o.words;
  if (!o.words.empty()) return "(" + o.words + ")";
  return " ";
}

// Text inside single quotes for fish.
std::string fish_text(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out;
}

}  // namespace

std::string zsh_completion() {
  std::string text =
      "#compdef fillmeter\n"
      "# zsh completion for fillmeter, made from its option tables.\n"
      "_arguments \\\n";
  for (const ShellOption& o : shell_options()) {
    std::string spec = o.name;
    const bool value = o.next_value || o.attached_value;
    if (o.attached_value) spec += o.next_value ? "=" : "=-";
    if (!o.help.empty()) spec += "[" + zsh_text(o.help) + "]";
    if (value) spec += ":value:" + zsh_action(o);
    text += "  '" + spec + "' \\\n";
  }
  return text + "  '*:path:_files'\n";
}

std::string fish_completion() {
  std::string text = "# fish completion for fillmeter, made from its option tables.\n";
  for (const ShellOption& o : shell_options()) {
    const bool single = o.name.size() == 2;
    std::string line = "complete -c fillmeter " + std::string(single ? "-s " : "-l ") +
                       o.name.substr(single ? 1 : 2);
    if (o.files) line += " -r -F";
    if (o.types) line += " -x -a '(awk \\'{print $NF}\\' /proc/filesystems 2>/dev/null)'";
    // A comma list is offered one name at a time.
    if (!o.files && !o.types && !o.words.empty()) line += " -x -a '" + o.words + "'";
    if (!o.help.empty()) line += " -d '" + fish_text(o.help) + "'";
    text += line + "\n";
  }
  return text;
}
