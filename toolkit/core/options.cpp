// The common options every Brisk program accepts, and their help text.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/core/core.h"

BkOptions g_opts;

namespace {

const char kCommonBlock[] =
    "common options:\n"
    "  --help                 show this help and exit 0 (no GUI)\n"
    "  --version              print app name + version and exit 0\n"
    "  --theme <name>         color theme (bare --theme lists themes, exit 0)\n"
    "  --theme=<name>         same; BRISK_THEME env fallback, CLI wins\n"
    "  --geometry WxH         window size, 200x150..7680x4320\n"
    "  --fullscreen           fullscreen window\n"
    "  --screenshot FILE.png  capture own window after settle, then exit\n"
    "  --verbose / --quiet    log verbosity\n"
    "  --render-mode MODE     immediate|dirty|retained (default retained;\n"
    "                         BRISK_RENDER_MODE env fallback)\n"
    "  --prerender            retained + warm caches on first frame\n";

// What the parse was given, for the options that print or depend on it.
struct BkParseContext {
  const char* name;
  const char* version;
  const char* app_usage;
  const std::vector<std::string>& log_columns;
};

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// id, name, takes a value (the next word, or after '='), what a shell offers for it
const BkCommonOption kCommonOptions[] = {
    {BkOptionId::logic, "--logic", false, BkValueWords::none},
    {BkOptionId::help, "--help", false, BkValueWords::none},
    {BkOptionId::help, "-h", false, BkValueWords::none},
    {BkOptionId::version, "--version", false, BkValueWords::none},
    {BkOptionId::theme, "--theme", true, BkValueWords::themes},
    {BkOptionId::geometry, "--geometry", true, BkValueWords::none},
    {BkOptionId::fullscreen, "--fullscreen", false, BkValueWords::none},
    {BkOptionId::screenshot, "--screenshot", true, BkValueWords::file},
    {BkOptionId::verbose, "--verbose", false, BkValueWords::none},
    {BkOptionId::quiet, "--quiet", false, BkValueWords::none},
    {BkOptionId::logging, "--logging", true, BkValueWords::file},
    {BkOptionId::interval, "--interval", true, BkValueWords::none},
    {BkOptionId::prerender, "--prerender", false, BkValueWords::none},
    {BkOptionId::render_mode, "--render-mode", true, BkValueWords::render_modes},
};

// The row of arg: its name itself, or for one that takes a value "--name=value", with
// attached pointing at the '=' (else at the end).
const BkCommonOption* find_common(const char* arg, const char*& attached) {
  for (const BkCommonOption& o : kCommonOptions) {
    const size_t n = std::strlen(o.name);
    if (std::strncmp(arg, o.name, n) != 0) continue;
    if (arg[n] == '\0' || (o.value && arg[n] == '=')) {
      attached = arg + n;
      return &o;
    }
  }
  return nullptr;
}

// The value of an option: after the '=', else the next argument, consumed whatever it
// looks like. False when there is no '=' and no next argument.
bool take_value(const char* attached, int& i, int argc, char** argv, std::string& value) {
  if (*attached == '=') {
    value = attached + 1;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// Reads one integer the way scanf's %d does (leading blanks, optional sign, digits), but
// saturates instead of wrapping, so a huge number can never pass as a small one.
bool scan_int(const char*& p, long long& out) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
  }
  out = neg ? -v : v;
  return true;
}

// Width and height from "WxH": exactly two numbers and nothing after them, within the
// limits of a real screen.
bool parse_geometry(const std::string& value, int32_t& width, int32_t& height) {
  const char* p = value.c_str();
  long long w = 0, h = 0;
  if (!scan_int(p, w) || *p++ != 'x' || !scan_int(p, h) || *p != '\0') return false;
  if (w < 200 || w > 7680 || h < 150 || h > 4320) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// A decimal number: blanks, sign, digits with an optional fraction, optional exponent.
// Hexadecimal, "inf" and "nan", which strtod may also take, are not numbers of seconds.
bool is_decimal(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  }
  return *p == '\0';
}

// A sampling interval in seconds: a finite decimal number greater than 0.
bool parse_interval(const std::string& value, double& seconds) {
  if (!is_decimal(value.c_str())) return false;
  double v = std::strtod(value.c_str(), nullptr);
  if (!std::isfinite(v) || !(v > 0)) return false;
  seconds = v;
  return true;
}

bool is_render_mode(const std::string& v) {
  return v == "immediate" || v == "dirty" || v == "retained" || v == "prerender";
}

bool is_app_option(const char* arg, const std::vector<std::string>& app_options) {
  for (const std::string& o : app_options) {
    if (arg == o) return true;
    if (!o.empty() && o.back() == '=' && starts_with(arg, o.c_str())) return true;
  }
  return false;
}

// Sets the theme named value, or reports it as unknown together with the list (returns 2).
int select_theme(const std::string& value, BkOptions& opts) {
  const BkTheme* t = bk_theme_find(value);
  if (t == nullptr) {
    opts.theme = nullptr;
    bk_theme_active_ref() = nullptr;
    std::fprintf(stderr, "error: unknown theme '%s'\n", bk_escape_controls(value).c_str());
    bk_theme_list(stderr);
    return 2;
  }
  opts.theme = t;
  bk_theme_active_ref() = t;
  return 0;
}

}  // namespace

std::string bk_options_usage(const char* name, const char* app_usage,
                             const std::vector<std::string>& log_columns) {
  std::string u = "usage: ";
  u += name;
  u += " [common options] [app options]\n";
  if (app_usage != nullptr && app_usage[0] != '\0') {
    u += app_usage;
    u += "\n";
  }
  u += kCommonBlock;
  if (log_columns.empty()) {
    u += "  --logging/--interval   not supported by this app: one-shot file/content\n"
         "operation, no sampled state (see README)\n";
  } else {
    u += "  --logging FILE.csv     CSV log (append; header timestamp,app,event";
    for (const std::string& c : log_columns) u += "," + c;
    u += ")\n"
         "  --interval SECONDS     logging sample interval (default 5, must be > 0)\n";
  }
  u += bk_usage_more();
  return u;
}

std::string& bk_usage_more() {
  static std::string more;
  return more;
}

const std::vector<BkCommonOption>& bk_common_options() {
  static const std::vector<BkCommonOption> options(std::begin(kCommonOptions),
                                                   std::end(kCommonOptions));
  return options;
}

const std::vector<std::string>& bk_render_mode_words() {
  static const std::vector<std::string> words = {"immediate", "dirty", "retained", "prerender"};
  return words;
}

namespace {

// One common option at argv[i]: fills opts or error; returns 1 or 2 when the parse ends
// there with that result, 3 at --logic (the rest is the program's), else 0.
int read_common(const BkCommonOption& o, const char* attached, int& i, int argc, char** argv,
                const BkParseContext& ctx, BkOptions& opts, std::string& error) {
  std::string value;
  switch (o.id) {
    case BkOptionId::logic:
      return 3;
    case BkOptionId::help:
      std::printf("%s", bk_options_usage(ctx.name, ctx.app_usage, ctx.log_columns).c_str());
      return 1;
    case BkOptionId::version:
      std::printf("%s %s\n", ctx.name, ctx.version);
      return 1;
    case BkOptionId::theme:
      if (*attached == '=') {
        value = attached + 1;
      } else if (i + 1 < argc && !starts_with(argv[i + 1], "--")) {
        value = argv[++i];
      } else {
        bk_theme_list(stdout);
        return 1;
      }
      return select_theme(value, opts);
    case BkOptionId::geometry:
      if (!take_value(attached, i, argc, argv, value))
        error = "--geometry needs WxH";
      else if (!parse_geometry(value, opts.width, opts.height))
        error = "invalid --geometry '" + value + "' (want WxH, 200x150..7680x4320)";
      return 0;
    case BkOptionId::fullscreen:
      opts.fullscreen = true;
      return 0;
    case BkOptionId::screenshot:
      if (!take_value(attached, i, argc, argv, value) || value.empty())
        error = "--screenshot needs a file";
      else
        opts.screenshot = value;
      return 0;
    case BkOptionId::verbose:
      opts.verbosity = 1;
      return 0;
    case BkOptionId::quiet:
      opts.verbosity = -1;
      return 0;
    case BkOptionId::logging:
      if (ctx.log_columns.empty())
        error = "--logging not supported by this app";
      else if (!take_value(attached, i, argc, argv, value) || value.empty())
        error = "--logging needs a file";
      else
        opts.logging = value;
      return 0;
    case BkOptionId::interval:
      if (ctx.log_columns.empty())
        error = "--interval not supported by this app (logging is N/A, see README)";
      else if (!take_value(attached, i, argc, argv, value))
        error = "--interval needs seconds";
      else if (!parse_interval(value, opts.interval))
        error = "invalid --interval '" + value + "' (must be a number > 0)";
      return 0;
    case BkOptionId::prerender:
      opts.prerender = true;
      return 0;
    case BkOptionId::render_mode:
      if (!take_value(attached, i, argc, argv, value) || value.empty())
        error = "--render-mode needs immediate|dirty|retained";
      else if (!is_render_mode(value))
        error = "invalid --render-mode '" + value + "' (want immediate|dirty|retained)";
      else
        opts.render_mode = value;
      return 0;
  }
  return 0;
}

}  // namespace

int bk_options_parse(int argc, char** argv, const char* name, const char* version,
                     const char* app_usage, const std::vector<std::string>& app_options,
                     const std::vector<std::string>& log_columns, BkOptions& opts) {
  const BkParseContext ctx{name, version, app_usage, log_columns};
  std::string error;
  for (int i = 1; i < argc && error.empty(); ++i) {
    const char* arg = argv[i];
    const char* attached = nullptr;
    if (const BkCommonOption* o = find_common(arg, attached)) {
      const int done = read_common(*o, attached, i, argc, argv, ctx, opts, error);
      if (done == 3) {
        // Everything from here on belongs to the program, unread.
        for (; i < argc; ++i) opts.rest.push_back(argv[i]);
        break;
      }
      if (done != 0) return done;
    } else if (starts_with(arg, "--")) {
      if (is_app_option(arg, app_options))
        opts.rest.push_back(arg);
      else
        error = std::string("unknown option ") + arg;
    } else {
      opts.rest.push_back(arg);
    }
  }
  if (!error.empty()) {
    // The error quotes an argument, which must not steer the terminal.
    std::fprintf(stderr, "error: %s\n%s", bk_escape_controls(error).c_str(),
                 bk_options_usage(name, app_usage, log_columns).c_str());
    return 2;
  }

  // The command line chose first; the environment only fills in.
  if (opts.theme == nullptr) {
    const char* env = std::getenv("BRISK_THEME");
    if (env != nullptr && env[0] != '\0' && select_theme(env, opts) != 0) return 2;
  }

  // Reading the state first lets BRISK_RENDER_MODE seed it; the command line overrides.
  int& mode = xf::render_mode_state();
  if (opts.prerender || opts.render_mode == "prerender") {
    mode = 2;
    xf::prerender_state() = true;
  } else if (opts.render_mode == "immediate") {
    mode = 0;
  } else if (opts.render_mode == "dirty") {
    mode = 1;
  } else if (opts.render_mode == "retained") {
    mode = 2;
  }

  bk_apply_design(opts.theme);
  return 0;
}
