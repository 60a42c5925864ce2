// Brisk's X-free part: colours, themes and the design record, the common options, text for
// a terminal, files by UTF-8 path, files written whole and the CSV log. It includes no X or
// Win32 header, so the console program, which never links X, includes this and not brisk.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// An RGB colour, each channel 0..255.
struct Srgb {
  int32_t r;
  int32_t g;
  int32_t b;
};

// ---- Themes (theme.cpp) ----

// One palette slot: red, green, blue bytes, packed.
struct BkRgb8 {
  unsigned char r;
  unsigned char g;
  unsigned char b;
};

// A constant colour theme: key, display name, description, dark flag and 18 palette slots.
struct BkTheme {
  const char* name;
  const char* title;
  const char* description;
  bool dark;
  BkRgb8 window_bg;
  BkRgb8 text_fg;
  BkRgb8 surface_bg;
  BkRgb8 accent;
  BkRgb8 selection_bg;
  BkRgb8 outline;
  BkRgb8 muted_fg;
  BkRgb8 success;
  BkRgb8 warning;
  BkRgb8 danger;
  BkRgb8 blue;
  BkRgb8 green;
  BkRgb8 yellow;
  BkRgb8 red;
  BkRgb8 purple;
  BkRgb8 cyan;
  BkRgb8 orange;
  BkRgb8 extra;
};

constexpr int kBkThemeCount = 12;
extern const BkTheme kBkThemes[kBkThemeCount];

// The process-wide active theme; null until the option parser chooses one.
const BkTheme*& bk_theme_active_ref();

// The theme whose key equals name exactly, or null.
const BkTheme* bk_theme_find(const std::string& name);

// Writes the theme list ("Available themes ...") to out.
void bk_theme_list(FILE* out);

// The renderer's design parameters; defaults keep rounded drawing off.
struct Design {
  bool rounded = false;
  double radius_scale_large = 1.1;
  double radius_scale_small = 0.5;
  double pad_scale = 0.9;
  int32_t base_radius = 16;
  int32_t card_border_width = 1;
  int32_t shadow_offset_y = 6;
  int32_t shadow_blur = 16;
  double shadow_strength = 0.45;
  double lighten = 0.07;
  double darken = 0.05;
  Srgb window_bg = {13, 17, 23};
};

// Derives Design from the theme (no-op for null, or when BRISK_ROUNDED is "0" or "off").
void bk_apply_design(const BkTheme* theme);

namespace xf {
// The process-wide design record, written only by bk_apply_design.
Design& design_ref();
// Render mode: 0 immediate, 1 dirty, 2 retained; first use reads BRISK_RENDER_MODE.
int& render_mode_state();
// Set by --prerender, the same as --render-mode prerender: retained; the first frame fills
// the caches, since it draws every control, so nothing that draws reads this.
bool& prerender_state();
// True when BRISK_ROUNDED is exactly "0" or "off" (case matters); read at every call, so
// that the environment's switch is the same for the theme's design and every draw.
bool rounding_switched_off();
}  // namespace xf

// ---- Common options (options.cpp) ----

struct BkOptions {
  const BkTheme* theme = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool fullscreen = false;
  std::string screenshot;
  int32_t verbosity = 0;
  std::string logging;
  double interval = 5.0;
  std::string render_mode;
  bool prerender = false;
  std::vector<std::string> rest;
};

extern BkOptions g_opts;

// Parses the common options into opts. Returns 0 to go on, 1 when help, version or the
// theme list was printed (exit 0), 2 when an error was printed (exit 2).
int bk_options_parse(int argc, char** argv, const char* name, const char* version,
                     const char* app_usage, const std::vector<std::string>& app_options,
                     const std::vector<std::string>& log_columns, BkOptions& opts);

// The common options, one row each, as the parser reads them and a shell completes them.
enum class BkOptionId {
  logic,
  help,
  version,
  theme,
  geometry,
  fullscreen,
  screenshot,
  verbose,
  quiet,
  logging,
  interval,
  prerender,
  render_mode
};
// What a shell offers for an option's value.
enum class BkValueWords { none, file, themes, render_modes };
struct BkCommonOption {
  BkOptionId id;
  const char* name;  // "--theme", "-h"
  bool value;        // takes a value: the next word, or the text after '='
  BkValueWords words;
};
const std::vector<BkCommonOption>& bk_common_options();

// The words --render-mode takes.
const std::vector<std::string>& bk_render_mode_words();

// Lines a program adds at the end of its usage text, after the common options (empty by
// default); set before bk_options_parse.
std::string& bk_usage_more();

// The help text for the common options and the program's usage line.
std::string bk_options_usage(const char* name, const char* app_usage,
                             const std::vector<std::string>& log_columns);

// ---- Text for a terminal (text.cpp, display_width.cpp) ----

// The length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when the byte
// at p starts none.
size_t bk_utf8_length(const unsigned char* p, size_t n);

// Appends to `out` what `rule` makes of each piece of UTF-8 `text`, in order. A piece is
// one ASCII byte or one whole well-formed sequence when `valid`, else the single byte that
// begins none; the escape for one kind of output is such a rule,
// `void rule(std::string& out, std::string_view piece, bool valid)`. A template, so that
// the rule is inlined: the walk runs once per byte of every name in a report.
template <typename Rule>
void bk_utf8_walk(std::string_view text, Rule rule, std::string& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t len = p[i] < 0x80 ? 1 : bk_utf8_length(p + i, n - i);
    const bool valid = len != 0;
    if (!valid) len = 1;
    rule(out, std::string_view(text.data() + i, len), valid);
    i += len;
  }
}

// A piece as it is, the rules' most common answer; a single byte as a char, which the
// string appends without a call.
inline void bk_keep_piece(std::string& out, std::string_view piece) {
  if (piece.size() == 1) {
    out += piece[0];
  } else {
    out += piece;
  }
}

// The columns a terminal shows text in: 2 for an East Asian wide or fullwidth character,
// 0 for a combining mark, an invisible format character or a conjoining Hangul vowel or
// final consonant, 1 for any other character and for each byte that is not part of
// well-formed UTF-8.
int bk_display_width(std::string_view text);

// The text with every control byte (below 0x20, 0x7f, and the C1 controls U+0080 to
// U+009F, as UTF-8 or as stray bytes) written as a backslash and three octal digits, as
// the mount list writes a blank; everything else as it is.
std::string bk_escape_controls(std::string_view text);

// ---- Files by UTF-8 path (file.cpp) ----
// Paths are UTF-8 everywhere in the program; on Windows these reach the file by its UTF-16
// name. Bytes that are not UTF-8 are passed on as they are.

// std::fopen of path; null with errno set when it fails.
FILE* bk_fopen(const std::string& path, const char* mode);

// What bk_open_regular opens a file for; every stream is in binary mode.
enum class BkOpenFor {
  read,     // reading from the start ("rb"); the file must exist
  log,      // reading from the start and appending ("a+b"); created when missing
  replace,  // writing ("wb"); created when missing, emptied when there
};
// Opens path when it is a regular file, or creates it (log, replace) when it names
// nothing; with make_dirs, the missing folders of its path are made first, as
// bk_make_parent_dirs makes them. Anything else (a directory, a FIFO, a device, a socket;
// on Windows also the reserved device names and \\.\ paths) is refused without being
// waited on: by its name or type before the open where these tell, by the opened file's
// type otherwise. The folders and the open wait on the file system at most as long as
// bk_open_watch says. Null with the reason in reason: the system's error text, that of
// EISDIR for a directory, "not a regular file" for the rest, the watch's no_answer for a
// path that did not answer in time.
FILE* bk_open_regular(const std::string& path, BkOpenFor what, std::string& reason,
                      bool make_dirs = false);
// How long the program's opens of the files a user names (logs, screenshots, reports
// written to a file) may wait on a file system that does not answer (a hung network or
// FUSE mount below which they lie), and what the failure then says. With ms 0 an open
// waits as long as the system does. Where the platform allows (Linux), a path that has not
// answered in time is left to a process of its own, which never holds up ours.
struct BkOpenWatch {
  int ms = 0;
  std::string no_answer = "no answer";
};
// The process-wide watch of the opens; the program sets it before it opens anything.
BkOpenWatch& bk_open_watch();
// True when Windows takes path for a device by its name alone: a last level that is AUX,
// CON, NUL, PRN, COM1-COM9, LPT1-LPT9, CONIN$ or CONOUT$ in any case, with or without an
// extension, in any folder, or a path under \\.\ (either separator). Text only, so it is
// the same on every platform; only Windows opens such a path as a device.
bool bk_is_windows_device_path(const std::string& path);
// Takes the lock that one file's openers share (flock, on Windows LockFileEx on a byte far
// past any data, so readers and writers without it are not held up); gives up after a
// second, as no opener holds it that long. True when it was taken.
bool bk_lock_file(FILE* file);
// Lets go of the lock taken by bk_lock_file.
void bk_unlock_file(FILE* file);
// True when path names a directory / a regular file.
bool bk_is_directory(const std::string& path);
bool bk_is_regular_file(const std::string& path);
// std::remove of path: 0 when the file is gone.
int bk_remove(const std::string& path);
// Creates every missing directory level of path's directory part; errors are ignored.
void bk_make_parent_dirs(const std::string& path);
#ifdef _WIN32
// The UTF-16 form of UTF-8 text; false for bytes that are not UTF-8.
bool bk_widen(const char* text, std::wstring& wide);
// The UTF-8 form of UTF-16 text; empty for an empty text.
std::string bk_narrow(const wchar_t* wide);
#endif

// ---- A file written whole (replace_file.cpp) ----

// Writes text to a new file beside path, flushed to disk, that then replaces path in one
// step; false with the system's reason in error when any step fails, in which case path is
// as it was and the new file is gone. A path that names a link is followed: the file it
// names is replaced, from a new file in that file's folder, and the link stays. A path
// that names something other than a regular file (a directory, a device, a FIFO, a
// socket) is refused as "not a regular file", untouched. The new file takes the mode of
// the one it replaces, and for root its owner and group. Finding the file and making the
// new one wait on the file system at most as long as bk_open_watch says.
bool bk_replace_file(const std::string& path, const std::string& text, std::string& error);

// The same in steps, for text written as it is made: open finds the file as
// bk_replace_file does and makes the new file beside it, write appends to it (the first
// failure is kept and later writes do nothing), and commit flushes it and puts it in the
// file's place, or removes it and gives the reason. Every opened file is committed once.
struct BkNewFile {
  std::string path;  // the file replaced, past any link; on Linux its name in dir
  std::string tmp;   // the new file, named as path is
  int fd = -1;
  int error = 0;  // the error number of the first write that failed
  int dir = -1;   // on Linux, the folder both are in, opened where the path was walked
};
bool bk_new_file_open(const std::string& path, BkNewFile& file, std::string& error);
void bk_new_file_write(BkNewFile& file, const char* data, size_t n);
bool bk_new_file_commit(BkNewFile& file, std::string& error);

// ---- CSV log (csv_log.cpp) ----

// Where the first line of a log ends for the comparison: the CSV logger strips its trailing
// CR and LF; the console runner's log ends it at its first CR or LF.
enum class BkLineEnd { trailing, first_cr_or_lf };

// Append-only CSV writer that refuses a file written with other columns. Rows end in the
// platform's line end (CR LF on Windows).
class BkCsvLogger {
 public:
  FILE* file = nullptr;
  std::string path;
  std::string app;
  std::vector<std::string> columns;
  BkLineEnd line_end = BkLineEnd::trailing;  // how open compares an existing first line
  bool closed = true;
  bool refused = false;  // the last open failed on another header: err is the refusal
  int write_error = 0;   // errno of the first row that could not be written; none since

  BkCsvLogger() = default;
  BkCsvLogger(const BkCsvLogger&) = delete;
  BkCsvLogger& operator=(const BkCsvLogger&) = delete;
  ~BkCsvLogger();

  // Ends a log still open, then opens log_path: missing directories made, only a regular file
  // or a new one (nothing that could block), its first line checked and the header written
  // into an empty file under the file's lock, so that of several processes starting one
  // new log only one writes it. False with the message in err.
  bool open(const std::string& log_path, const std::string& app_name,
            const std::vector<std::string>& cols, std::string& err);
  // Appends one row with the current UTC time; nothing when no file is open. A row that
  // cannot be written or flushed stops the log: standard error says
  // "APP: PATH: write error: REASON; rows are not being logged", once per path in a process.
  void log(const std::vector<std::string>& values, const char* event);
  // "timestamp,app,event" and the columns.
  std::string header() const;
  // Writes the "shutdown" row and closes the file; a second call does nothing.
  void close();
  // Writes the "shutdown" row with system calls only, for a signal handler that ends the
  // process at once, where close cannot run; nothing when no file is open. Rows are
  // written whole at every log, so the row lands after the last one.
  void shutdown_row_in_handler() const;

  // What shutdown_row_in_handler writes to: the open file's descriptor, and the row after
  // its time ("," app ",shutdown", the columns' commas and the line end); set while open.
  int handler_fd = -1;
  std::string handler_tail;
};

extern BkCsvLogger g_logger;
extern std::mutex g_log_mu;

// What an existing log's first line says about appending to it.
struct BkLogCheck {
  bool has_header = false;     // the first line is the header: append without a second one
  bool needs_newline = false;  // the header is there and the file ends inside a line
  int read_error = 0;          // errno of a failed read: the file is not known to be empty
  std::string refusal;         // not empty: the file holds other columns and stays untouched
};

// Reads the first line of a log opened for reading in binary mode (at most 4095 bytes, ended
// as line_end says) and compares it byte for byte with header; refusal names path. Reads
// in, does not close it.
BkLogCheck bk_check_log_header(FILE* in, const std::string& path, const std::string& header,
                               BkLineEnd line_end = BkLineEnd::trailing);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string bk_utc_timestamp();

// seconds since 1970 as UTC "%Y-%m-%dT%H:%M:%SZ" in out (20 characters and a NUL) for the
// years 0 to 9999, by arithmetic alone, so that a signal handler can use it; returns the
// length, 0 outside those years.
size_t bk_utc_text(int64_t seconds, char (&out)[21]);

// ---- PNG (png.cpp) ----

// Takes the next n bytes of an encoded file; false stops the encoding.
using BkWriteBytes = std::function<bool(const unsigned char* data, size_t n)>;

// How an encoding ended.
enum class BkPngStatus {
  ok,
  empty_image,
  too_large,
  buffer_too_small,
  out_of_memory,
  write_failed
};

// Encodes width x height RGB bytes (rows top to bottom) as a PNG with stored zlib blocks and
// hands it to write in order; nothing is written unless the image can be encoded whole.
BkPngStatus bk_encode_png_rgb(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                              const BkWriteBytes& write);

// Writes the PNG of bk_encode_png_rgb, creating missing directories, into a regular file or
// a new one (anything else is refused without waiting on it); false with the reason in
// error, and no file left behind.
bool bk_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& pixels, std::string& error);
