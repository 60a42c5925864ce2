// How a command's result appears in the window: the whole text in the view, a status line
// and the most telling line underneath, and the same output on the console.

#include "app/window/internal.h"

namespace {

constexpr size_t kSummaryLimit = 110;

void load_view(const std::string& text) {
  if (g_view == nullptr) return;
  g_view->text = text;
  if (g_view->max_length > 0 && static_cast<size_t>(g_view->max_length) < text.size()) {
    g_view->text.resize(static_cast<size_t>(g_view->max_length));
  }
  g_view->cursor = 0;
  g_view->scroll_row = 0;
}

// Result text is shown as written: a mount point "a&b" keeps its '&', which a label
// would otherwise take for a mnemonic marker.
void set_label(GtkLabel* label, const std::string& text) {
  if (label == nullptr) return;
  label->text = text;
  label->use_mnemonic = false;
  label->sel_start = -1;
  label->sel_end = -1;
}

void append_lines(std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    text += sanitize_display(line);
    text += '\n';
  }
}

}  // namespace

std::string sanitize_display(const std::string& s) {
  std::string shown = s;
  for (char& ch : shown) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c != '\t' && c != '\n' && (c < 32 || c > 126)) ch = '?';
  }
  return shown;
}

std::string trim(const std::string& s) {
  const char* const kBlanks = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

void show_result(const Result& result, const std::string& status) {
  print_result(result);

  std::string text;
  append_lines(text, result.out);
  append_lines(text, result.err);
  load_view(text);

  set_label(g_status_label, sanitize_display(status));

  // An error says more than the report's last row.
  std::string summary;
  if (!result.err.empty()) {
    summary = result.err.back();
  } else if (!result.out.empty()) {
    summary = result.out.back();
  }
  if (summary.size() > kSummaryLimit) summary.resize(kSummaryLimit);
  set_label(g_summary_label, sanitize_display(summary));
}

void show_mock(const char* status) {
  Result result = mock_result();
  const std::string summary = print_mock(result);

  std::string text;
  append_lines(text, result.out);
  append_lines(text, result.err);
  append_lines(text, {summary});
  load_view(text);

  set_label(g_status_label, status != nullptr ? status : "");
  set_label(g_summary_label, sanitize_display(summary));
}
