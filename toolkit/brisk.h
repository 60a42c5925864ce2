// Brisk, the widget toolkit: the one public header of the toolkit layer.
// Programs include this and nothing else of toolkit/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// An RGB colour, each channel 0..255.
struct Srgb {
  int32_t r;
  int32_t g;
  int32_t b;
};

// ---- Themes (theme.cpp) ----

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
Design& design_ref();
// Render mode: 0 immediate, 1 dirty, 2 retained; first use reads BRISK_RENDER_MODE.
int& render_mode_state();
// Set by --prerender and --render-mode prerender; read by nothing that draws.
bool& prerender_state();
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

// The help text for the common options and the program's usage line.
std::string bk_options_usage(const char* name, const char* app_usage,
                             const std::vector<std::string>& log_columns);

// ---- CSV log (csv_log.cpp) ----

// Append-only CSV writer that refuses a file written with other columns.
class BkCsvLogger {
 public:
  FILE* file = nullptr;
  std::string app;
  std::vector<std::string> columns;
  bool closed = true;

  BkCsvLogger() = default;
  BkCsvLogger(const BkCsvLogger&) = delete;
  BkCsvLogger& operator=(const BkCsvLogger&) = delete;
  ~BkCsvLogger();

  // Opens path for appending after the header check; false with the message in err.
  bool open(const std::string& path, const std::string& app_name,
            const std::vector<std::string>& cols, std::string& err);
  // Appends one row with the current UTC time; nothing when no file is open.
  void log(const std::vector<std::string>& values, const char* event);
  // "timestamp,app,event" and the columns.
  std::string header() const;
  // Writes the "shutdown" row and closes the file; a second call does nothing.
  void close();
};

extern BkCsvLogger g_logger;
extern std::mutex g_log_mu;

// Creates every missing directory level of path's directory part; errors are ignored.
void bk_make_parent_dirs(const std::string& path);

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string bk_utc_timestamp();

// ---- Drawing core: styles, render caches, shapes and cards, PNG ----
// (declared below as they are built)
