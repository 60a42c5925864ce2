// The report as a table of chosen columns: which figure each column shows, its title and
// alignment, the size units, the total row, the colours of fullness and the bar width
// fitted to a terminal. Without chosen columns it is the report's own layout, byte for
// byte.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "app/report/report.h"
#include "toolkit/core/core.h"

namespace {

// One column: its name on the command line, its title, the width it is padded to at least,
// whether it is aligned to the left (text) or the right (figures), and whether it grows to
// its widest value; a column that does not grows only for the row whose value is longer.
struct ColumnInfo {
  Column column;
  const char* name;
  const char* title;
  int width;
  bool left;
  bool grows;
};

const ColumnInfo kColumns[] = {
    // column, name, title, width, left-aligned, grows
    {Column::source, "source", "SOURCE", 6, true, true},
    {Column::fstype, "fstype", "FS", 8, true, false},
    {Column::size, "size", "TOTAL", 10, false, true},
    {Column::used, "used", "USED", 10, false, true},
    {Column::avail, "avail", "AVAIL", 10, false, true},
    {Column::pcent, "pcent", "USED%", 6, false, true},
    {Column::upcent, "upcent", "USE%", 6, false, true},
    {Column::itotal, "itotal", "ITOTAL", 10, false, true},
    {Column::iused, "iused", "IUSED", 10, false, true},
    {Column::iavail, "iavail", "IFREE", 10, false, true},
    {Column::ipcent, "ipcent", "IUSED%", 6, false, true},
    {Column::target, "target", "MOUNT", 28, true, false},
    {Column::bar, "bar", "USAGE", 0, true, false},  // as wide as the bar
};

const ColumnInfo& info(Column c) { return kColumns[static_cast<size_t>(c)]; }

// The names that a terminal too narrow for them shortens, in the order in which they give
// up room, each with the width it keeps while the bar takes what is left.
struct Share {
  Column column;
  int width;
};
const Share kShares[] = {{Column::target, 28}, {Column::source, 20}};

// The length the table's mount point field holds.
constexpr size_t kNameCut = sizeof(Mount::mount_point) - 1;

// What one row shows: a file system of the table, or the sum of them.
struct RowData {
  std::string source;
  std::string target;
  std::string fs_type;
  Mount figures{};
  std::string identity;  // the file system's device number, where the scan knows it
};

// The colours of fullness: green below the warning level, yellow from it, red from the
// critical one (half and nine tenths unless the user sets them).
const char* colour_of(int pct, const ReportStyle& style) {
  return pct >= style.crit_pct ? "\033[31m" : pct >= style.warn_pct ? "\033[33m" : "\033[32m";
}
const char kPlain[] = "\033[0m";

// How full a file system is for its colour: the worse of the share of all its space in use
// and the share of what its users may fill, so that one full for its users is red.
int fullness(const MountFigures& m) { return std::max<int>(m.used_pct, user_pct(m)); }

// The columns a figure takes: it is ASCII, and a colour's escapes take none.
int figure_columns(const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033') {
      i = text.find('m', i);
      if (i == std::string::npos) break;
    } else {
      ++n;
    }
  }
  return n;
}

int shown_columns(Column c, const std::string& text) {
  return info(c).left ? text_columns(text) : figure_columns(text);
}

std::string size_text(uint64_t bytes, Units units) {
  switch (units) {
    case Units::si:
      return si_size(bytes);
    case Units::bytes:
      return std::to_string(bytes);
    case Units::binary:
      break;
  }
  return human_size(bytes);
}

// A percentage as the report writes it, "   85%" or a dash without a figure, in the colour
// of the level when asked.
std::string pct_text(int pct, const ReportStyle& style, int level) {
  if (pct < 0) return "     -";
  const std::string text = fmt("%5d%%", pct);
  return style.color ? colour_of(level, style) + text + kPlain : text;
}

// The bar of the row's percentage; its used part in the colour of the level when asked.
std::string bar_text(int pct, int width, const ReportStyle& style, int level) {
  std::string bar = make_bar(pct < 0 ? 0 : pct, width);
  if (!style.color || pct < 0) return bar;
  const size_t used = bar.find('-');
  const size_t n = used == std::string::npos ? bar.size() : used;
  if (n == 0) return bar;
  return colour_of(level, style) + bar.substr(0, n) + kPlain + bar.substr(n);
}

// The text of one cell, before it is aligned; the bar's is made when its width is known.
std::string cell(Column c, const RowData& r, const ReportStyle& style) {
  const Mount& m = r.figures;
  const bool counted = m.has_inodes && m.inodes_total > 0;
  auto count = [counted, &style](uint64_t n) {
    if (!counted) return std::string("-");
    return style.units == Units::bytes ? std::to_string(n) : human_count(n);
  };
  switch (c) {
    case Column::source:
      return bk_escape_controls(r.source.empty() ? "-" : r.source);
    case Column::fstype:
      return bk_escape_controls(r.fs_type);
    case Column::size:
      return size_text(m.total_bytes, style.units);
    case Column::used:
      return size_text(m.used_bytes, style.units);
    case Column::avail:
      return size_text(m.avail_bytes, style.units);
    case Column::pcent:
      return pct_text(m.used_pct, style, fullness(m));
    case Column::upcent:
      return pct_text(user_pct(m), style, fullness(m));
    case Column::itotal:
      return count(m.inodes_total);
    case Column::iused:
      return count(inodes_used(m));
    case Column::iavail:
      return count(m.inodes_free);
    case Column::ipcent:
      return pct_text(inode_pct(m), style, inode_pct(m));
    case Column::target:
      return bk_escape_controls(r.target);
    case Column::bar:
      break;
  }
  return std::string();
}

std::string bar_cell(const RowData& r, const ReportStyle& style, int width) {
  const Mount& m = r.figures;
  if (style.inodes) return bar_text(inode_pct(m), width, style, inode_pct(m));
  return bar_text(m.used_pct, width, style, fullness(m));
}

// How wide each column is drawn, the bar's included, and whether names longer than their
// column are shortened to it.
struct Layout {
  std::vector<int> widths;
  bool shorten = false;
};

// The cells joined: one blank between columns and two before the bar; each text padded to
// its column, figures right-aligned, and a text column that ends the line not padded.
std::string join(const std::vector<Column>& columns, const std::vector<std::string>& cells,
                 const Layout& layout) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnInfo& ci = info(columns[i]);
    if (i > 0) line += columns[i] == Column::bar ? "  " : " ";
    const int width = layout.widths[i];
    // A bar is as wide as its column already (its escapes would only seem to widen it); its
    // title is padded.
    if (ci.left && i + 1 < columns.size()) {
      line += pad_text(cells[i], width);
    } else if (ci.left) {
      line += cells[i];
    } else {
      const int shown = figure_columns(cells[i]);
      if (shown < width) line.append(static_cast<size_t>(width - shown), ' ');
      line += cells[i];
    }
  }
  return line;
}

std::vector<std::string> header_cells(const std::vector<Column>& columns) {
  std::vector<std::string> cells;
  for (Column c : columns) cells.emplace_back(info(c).title);
  return cells;
}

// The report's own columns: those of bytes or of inodes, AVAIL or IFREE last when asked.
std::vector<Column> default_columns(const ReportStyle& style) {
  std::vector<Column> columns =
      style.inodes ? std::vector<Column>{Column::target, Column::fstype, Column::ipcent,
                                         Column::bar,    Column::iused,  Column::itotal}
                   : std::vector<Column>{Column::target, Column::fstype, Column::pcent,
                                         Column::bar,    Column::used,   Column::size};
  if (style.avail) columns.push_back(style.inodes ? Column::iavail : Column::avail);
  return columns;
}

// The chosen columns, with AVAIL (IFREE) added when asked and not chosen.
std::vector<Column> chosen_columns(const ReportStyle& style) {
  if (style.columns.empty()) return default_columns(style);
  std::vector<Column> columns = style.columns;
  const Column avail = style.inodes ? Column::iavail : Column::avail;
  if (style.avail && std::find(columns.begin(), columns.end(), avail) == columns.end())
    columns.push_back(avail);
  return columns;
}

// The sum of the rows, each file system counted once: rows of one device number are one
// file system seen at several mount points (bind mounts); where the number is not known,
// rows of one source with the same figures are.
RowData total_of(const std::vector<RowData>& rows) {
  RowData t;
  t.target = "total";
  t.fs_type = "-";
  t.source = "-";
  Mount& s = t.figures;
  std::vector<const RowData*> seen;
  for (const RowData& r : rows) {
    const Mount& m = r.figures;
    const bool again = std::any_of(seen.begin(), seen.end(), [&](const RowData* o) {
      const Mount& n = o->figures;
      if (!r.identity.empty() || !o->identity.empty()) return r.identity == o->identity;
      return !r.source.empty() && o->source == r.source && n.total_bytes == m.total_bytes &&
             n.free_bytes == m.free_bytes && n.avail_bytes == m.avail_bytes &&
             n.inodes_total == m.inodes_total && n.inodes_free == m.inodes_free;
    });
    if (again) continue;
    seen.push_back(&r);
    s.total_bytes += m.total_bytes;
    s.free_bytes += m.free_bytes;
    s.used_bytes += m.used_bytes;
    s.avail_bytes += m.avail_bytes;
    if (m.has_inodes && m.inodes_total > 0) {
      s.has_inodes = true;
      s.inodes_total += m.inodes_total;
      s.inodes_free += m.inodes_free;
    }
  }
  s.used_pct = s.total_bytes == 0
                   ? 0
                   : static_cast<int32_t>(static_cast<unsigned __int128>(s.used_bytes) * 100 /
                                          s.total_bytes);
  return t;
}

// The table's rows with the device each was mounted from, which the last scan knows.
std::vector<RowData> table_rows() {
  // Only the table's names are kept, however many file systems the scan saw; an entry's
  // name is cut as the table's field cuts it, and the first entry of a name wins.
  std::unordered_map<std::string_view, const ScanEntry*> entry_of;
  entry_of.reserve(static_cast<size_t>(nmounts));
  for (int i = 0; i < nmounts; ++i) entry_of.emplace(mounts[i].mount_point, nullptr);
  for (const ScanEntry& e : scan_entries()) {
    if (!has_figures(e)) continue;
    const auto it = entry_of.find(std::string_view(e.mount_point).substr(0, kNameCut));
    if (it != entry_of.end() && it->second == nullptr) it->second = &e;
  }
  std::vector<RowData> rows;
  rows.reserve(static_cast<size_t>(nmounts));
  for (int i = 0; i < nmounts; ++i) {
    RowData r;
    const auto it = entry_of.find(mounts[i].mount_point);
    if (it != entry_of.end() && it->second != nullptr) {
      r.source = it->second->device;
      r.identity = it->second->identity;
    }
    r.target = mounts[i].mount_point;
    r.fs_type = mounts[i].fs_type;
    r.figures = mounts[i];
    rows.push_back(std::move(r));
  }
  return rows;
}

const Share* share_of(Column c) {
  for (const Share& s : kShares) {
    if (s.column == c) return &s;
  }
  return nullptr;
}

// Fitted to a terminal of fit columns: every column as wide as its widest value, but the
// names only as wide as their share while the bar takes what is left (5 to the width asked
// for); room the bar leaves goes back to the names, and on a terminal too narrow even so
// the names give up room down to their titles.
Layout fitted(const std::vector<Column>& columns, const std::vector<int>& widest,
              const ReportStyle& style) {
  Layout layout;
  layout.widths = widest;
  layout.shorten = true;
  int taken = 0;
  size_t bar = columns.size();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (const Share* s = share_of(columns[i])) {
      layout.widths[i] = std::min(widest[i], s->width);
    }
    if (columns[i] == Column::bar) bar = i;
    if (i > 0) taken += columns[i] == Column::bar ? 2 : 1;
    if (columns[i] != Column::bar) taken += layout.widths[i];
  }
  int slack = style.fit_columns - taken;
  if (bar < columns.size()) {
    layout.widths[bar] = std::clamp(slack, 5, std::max(5, style.width));
    slack -= layout.widths[bar];
  }
  for (const Share& s : kShares) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] != s.column) continue;
      const int floor = static_cast<int>(std::char_traits<char>::length(info(s.column).title));
      const int change = slack > 0 ? std::min(slack, widest[i] - layout.widths[i])
                                   : -std::min(-slack, std::max(0, layout.widths[i] - floor));
      layout.widths[i] += change;
      slack -= change;
    }
  }
  return layout;
}

}  // namespace

bool parse_columns(std::string_view list, std::vector<Column>& columns, std::string& bad) {
  columns.clear();
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view name = list.substr(at, end - at);
    const ColumnInfo* found = nullptr;
    for (const ColumnInfo& ci : kColumns) {
      if (name == ci.name) found = &ci;
    }
    if (found == nullptr) {
      bad = std::string(name);
      return false;
    }
    columns.push_back(found->column);
    at = end + 1;
  }
  return true;
}

std::string column_names() {
  std::string names;
  for (const ColumnInfo& ci : kColumns) {
    if (!names.empty()) names += ',';
    names += ci.name;
  }
  return names;
}

// Sorts the valid entries of the table in place, then appends header and rows (and the
// total, when asked).
void report_lines(const ReportStyle& style, std::vector<std::string>& out) {
  sort_mounts(style);
  const std::vector<Column> columns = chosen_columns(style);
  std::vector<RowData> rows = table_rows();
  if (style.total && !rows.empty()) rows.push_back(total_of(rows));
  // Every cell but the bar's first, to measure the columns.
  std::vector<std::vector<std::string>> cells(rows.size());
  std::vector<int> widest;
  for (Column c : columns) widest.push_back(info(c).width);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t i = 0; i < columns.size(); ++i) {
      cells[r].push_back(cell(columns[i], rows[r], style));
      widest[i] = std::max(widest[i], shown_columns(columns[i], cells[r][i]));
    }
  }
  Layout layout;
  if (style.fit_columns > 0) {
    layout = fitted(columns, widest, style);
  } else {
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnInfo& ci = info(columns[i]);
      layout.widths.push_back(columns[i] == Column::bar ? style.width
                              : ci.grows                ? widest[i]
                                                        : ci.width);
    }
  }
  out.reserve(out.size() + rows.size() + 2);
  out.push_back(join(columns, header_cells(columns), layout));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == Column::bar) cells[r][i] = bar_cell(rows[r], style, layout.widths[i]);
      if (layout.shorten && share_of(columns[i]) != nullptr) {
        cells[r][i] = shorten_middle(cells[r][i], layout.widths[i]);
      }
    }
    out.push_back(join(columns, cells[r], layout));
  }
  if (rows.empty()) out.push_back("no mounts with storage found");
}
