// The common option parser: accepted forms, every message byte for byte, the environment
// fallbacks and what a parse leaves in the theme, design and render state.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/core/core.h"

namespace {

// A text the parser must print, as kept in data/ once for every test that checks it.
std::string data_file(const char* name) {
  // __FILE__ is the path the compiler was given, so data/ is looked up beside this source file. If
  // that path is relative, the tests must run from the directory it is relative to.
  std::string dir = __FILE__;
  // Cuts after the last separator of either kind. With no separator, npos + 1 is 0, so everything
  // goes and the path starts at "data/".
  dir.erase(dir.find_last_of("/\\") + 1);
  // Binary mode keeps Windows from translating line ends, which matters because the texts are
  // compared byte for byte.
  std::ifstream in(dir + "data/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The usage fillmeter's arguments give, and the theme list.
const std::string kUsage = data_file("usage.txt");
const std::string kThemeList = data_file("theme_list.txt");

// The usage's second line is the application usage the parser is given.
const std::string kAppUsage = [] {
  // Globals of one source file are initialized from top to bottom, so kUsage must stay defined
  // above this. The line is taken without its newline: if the first line has 10 characters, the
  // newline is at 10 and the copy starts at 11.
  const size_t from = kUsage.find('\n') + 1;
  return kUsage.substr(from, kUsage.find('\n', from) - from);
}();
// Each name is listed twice, alone and with "=", and the parser gets both. That is how --width and
// --width=5 pass into rest while --widthx is an unknown option.
const std::vector<std::string> kAppOptions = {
    "--all",       "--all=", "--logic", "--logic=", "--selftest",
    "--selftest=", "--sort", "--sort=", "--width",  "--width="};
// Having columns at all is what separates the two vocabularies in parse(): with this list
// --logging is accepted, with an empty one it is refused.
const std::vector<std::string> kLogColumns = {"disk_read_sectors", "disk_write_sectors"};

// The common options' block, the same for every program.
const std::string kCommonBlock = [] {
  // The block runs from its heading up to the --logging line, which differs between programs.
  // usage.txt must contain the heading, because substr throws when the start is npos.
  const size_t from = kUsage.find("common options:\n");
  return kUsage.substr(from, kUsage.find("  --logging") - from);
}();

// A program without log columns and without an application usage line.
const std::string kUsageNoLog =
    "usage: oneshot [common options] [app options]\n" + kCommonBlock +
    "  --logging/--interval   not supported by this app: one-shot file/content\n"
    "operation, no sampled state (see README)\n";

// Sets (or with null removes) an environment variable. Windows cannot hold an empty
// variable: setting "" removes it there.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Puts a variable back as it was when the guard was made.
struct EnvGuard {
  std::string name;
  // Tells an unset variable from one that is set but empty, as old is "" for both.
  bool had;
  std::string old;
  explicit EnvGuard(const char* n) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    // The text is copied because the pointer from getenv may not survive a later change to the
    // environment.
    if (had) old = v;
  }
  ~EnvGuard() { set_env(name.c_str(), had ? old.c_str() : nullptr); }
};

// What one parser run gave back. rc starts at -1, which is none of the results the tests expect: 0
// for success, 1 for an early exit, 2 for an error.
struct Parsed {
  int rc = -1;
  std::string out;
  std::string err;
  BkOptions opts;
};

// Runs the parser with fillmeter's vocabulary (or a program without logging) on a fresh
// record and captures both streams.
Parsed parse(const std::vector<std::string>& args, bool with_logging = true) {
  // The program name takes argv[0], so the arguments under test start at index 1.
  std::vector<std::string> words = {with_logging ? "fillmeter" : "oneshot"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers go straight into the strings of words, so words must not grow or change from here
  // until the parser returns.
  for (std::string& w : words) argv.push_back(&w[0]);
  // Ends the array with null as main's argv does. The count passed on is words.size(), which
  // leaves this entry out.
  argv.push_back(nullptr);
  Parsed p;
  // Both captures must start before the parser runs and be fetched after it. GoogleTest allows one
  // capture per stream at a time, so parse() cannot be called inside another capture.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  if (with_logging)
    p.rc = bk_options_parse(static_cast<int>(words.size()), argv.data(), "fillmeter", "1.0.0",
                            kAppUsage.c_str(), kAppOptions, kLogColumns, p.opts);
  else
    p.rc = bk_options_parse(static_cast<int>(words.size()), argv.data(), "oneshot", "0.1", nullptr,
                            {}, {}, p.opts);
  p.out = testing::internal::GetCapturedStdout();
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// The brackets keep empty arguments and blanks visible in a failure message: {"-x", ""} is shown
// as [-x][].
std::string show(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

// Compares field by field and exactly, with no tolerance. A field added to Design goes unchecked
// until it is added here.
bool same_design(const Design& a, const Design& b) {
  return a.rounded == b.rounded && a.radius_scale_large == b.radius_scale_large &&
         a.radius_scale_small == b.radius_scale_small && a.pad_scale == b.pad_scale &&
         a.base_radius == b.base_radius && a.card_border_width == b.card_border_width &&
         a.shadow_offset_y == b.shadow_offset_y && a.shadow_blur == b.shadow_blur &&
         a.shadow_strength == b.shadow_strength && a.lighten == b.lighten && a.darken == b.darken &&
         a.window_bg.r == b.window_bg.r && a.window_bg.g == b.window_bg.g &&
         a.window_bg.b == b.window_bg.b;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. Themes are compared
// by address, which works because theme_named() also points into kBkThemes.
void expect_same_options(const BkOptions& want, const BkOptions& got, const std::string& what) {
  EXPECT_EQ(want.theme, got.theme) << what;
  EXPECT_EQ(want.width, got.width) << what;
  EXPECT_EQ(want.height, got.height) << what;
  EXPECT_EQ(want.fullscreen, got.fullscreen) << what;
  EXPECT_EQ(want.screenshot, got.screenshot) << what;
  EXPECT_EQ(want.verbosity, got.verbosity) << what;
  EXPECT_EQ(want.logging, got.logging) << what;
  EXPECT_EQ(want.interval, got.interval) << what;
  EXPECT_EQ(want.render_mode, got.render_mode) << what;
  EXPECT_EQ(want.prerender, got.prerender) << what;
  EXPECT_EQ(want.rest, got.rest) << what;
}

// Every test starts without the BRISK_ variables and with the process-wide state the
// parser writes at its start values, and leaves both as it found them.
class OptionsTest : public testing::Test {
 protected:
  // As members the guards are built before SetUp runs and destroyed after TearDown, so they record
  // the variables before SetUp removes them and put them back last.
  EnvGuard theme_env{"BRISK_THEME"};
  EnvGuard mode_env{"BRISK_RENDER_MODE"};
  EnvGuard rounded_env{"BRISK_ROUNDED"};
  const BkTheme* saved_theme = nullptr;
  Design saved_design;
  int saved_mode = 0;
  bool saved_prerender = false;

  void SetUp() override {
    set_env("BRISK_THEME", nullptr);
    set_env("BRISK_RENDER_MODE", nullptr);
    set_env("BRISK_ROUNDED", nullptr);
    // The accessors return references, so the old values have to be copied out before the
    // assignments below overwrite them. The variables are removed first because the first use of
    // the render mode reads BRISK_RENDER_MODE.
    saved_theme = bk_theme_active_ref();
    saved_design = xf::design_ref();
    saved_mode = xf::render_mode_state();
    saved_prerender = xf::prerender_state();
    bk_theme_active_ref() = nullptr;
    xf::design_ref() = Design{};
    // Mode 2 is retained; 0 is immediate and 1 is dirty.
    xf::render_mode_state() = 2;
    xf::prerender_state() = false;
  }
  void TearDown() override {
    bk_theme_active_ref() = saved_theme;
    xf::design_ref() = saved_design;
    xf::render_mode_state() = saved_mode;
    xf::prerender_state() = saved_prerender;
  }
};

const BkTheme* theme_named(const char* name) {
  // Returns the address of the table entry, not a copy, so that it can be compared with the
  // pointer the parser stores. The match is exact, and an unknown name gives null.
  for (const BkTheme& t : kBkThemes)
    if (std::string(t.name) == name) return &t;
  return nullptr;
}

TEST_F(OptionsTest, AcceptedArgumentsFillTheRecord) {
  // want changes a default record into the expected one, so every field a row does not mention is
  // checked to have kept its default.
  struct Case {
    std::vector<std::string> args;
    std::function<void(BkOptions&)> want;
  };
  const Case cases[] = {
      {{}, [](BkOptions&) {}},
      {{"--geometry", "800x600"},
       [](BkOptions& o) {
         o.width = 800;
         o.height = 600;
       }},
      {{"--geometry=200x150"},
       [](BkOptions& o) {
         // 200x150 is the smallest size accepted and 7680x4320 the largest. The error test takes
         // values one step outside each bound.
         o.width = 200;
         o.height = 150;
       }},
      {{"--geometry=7680x4320"},
       [](BkOptions& o) {
         o.width = 7680;
         o.height = 4320;
       }},
      {{"--fullscreen"}, [](BkOptions& o) { o.fullscreen = true; }},
      {{"--screenshot", "shot.png"}, [](BkOptions& o) { o.screenshot = "shot.png"; }},
      // A following option is still taken as the value.
      {{"--screenshot", "--fullscreen"}, [](BkOptions& o) { o.screenshot = "--fullscreen"; }},
      {{"--screenshot=a=b.png"}, [](BkOptions& o) { o.screenshot = "a=b.png"; }},
      {{"--verbose", "--quiet"}, [](BkOptions& o) { o.verbosity = -1; }},
      {{"--quiet", "--verbose"}, [](BkOptions& o) { o.verbosity = 1; }},
      {{"--logging", "out/run.csv"}, [](BkOptions& o) { o.logging = "out/run.csv"; }},
      {{"--logging=x.csv", "--interval=0.5"},
       [](BkOptions& o) {
         o.logging = "x.csv";
         o.interval = 0.5;
       }},
      {{"--interval", "2.5e1"}, [](BkOptions& o) { o.interval = 25; }},
      {{"--render-mode", "dirty"}, [](BkOptions& o) { o.render_mode = "dirty"; }},
      {{"--render-mode=prerender"}, [](BkOptions& o) { o.render_mode = "prerender"; }},
      {{"--prerender"}, [](BkOptions& o) { o.prerender = true; }},
      {{"--theme", "nord"}, [](BkOptions& o) { o.theme = theme_named("nord"); }},
      {{"--theme=github-light"}, [](BkOptions& o) { o.theme = theme_named("github-light"); }},
      // Application arguments keep their order; plain words and single dashes pass.
      {{"--width", "50", "--sort", "name"},
       [](BkOptions& o) {
         o.rest = {"--width", "50", "--sort", "name"};
       }},
      {{"-x", "plain", "", "--all", "--width=5"},
       [](BkOptions& o) {
         o.rest = {"-x", "plain", "", "--all", "--width=5"};
       }},
      {{"--logic=x"}, [](BkOptions& o) { o.rest = {"--logic=x"}; }},
      // Nothing after --logic is read, not even what would be an error or --help.
      {{"--logic", "run", "--geometry=1x1"},
       [](BkOptions& o) {
         o.rest = {"--logic", "run", "--geometry=1x1"};
       }},
      {{"--fullscreen", "--logic", "--help", "--bogus"},
       [](BkOptions& o) {
         // Options ahead of --logic still take effect. --logic itself stays as the first entry of
         // rest.
         o.fullscreen = true;
         o.rest = {"--logic", "--help", "--bogus"};
       }},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    BkOptions want;
    c.want(want);
    EXPECT_EQ(0, p.rc) << show(c.args);
    EXPECT_EQ("", p.out) << show(c.args);
    EXPECT_EQ("", p.err) << show(c.args);
    expect_same_options(want, p.opts, show(c.args));
    EXPECT_EQ(want.theme, bk_theme_active_ref()) << show(c.args);
    // The active theme belongs to the process and SetUp runs once per test, not per row. Without
    // this reset a theme left by one row could show up in the check of the next.
    bk_theme_active_ref() = nullptr;
  }
}

TEST_F(OptionsTest, ErrorsPrintMessageAndUsage) {
  // message holds only the part that varies. The check adds "error: " in front and the full usage
  // behind.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--geometry"}, "--geometry needs WxH"},
      {{"--geometry", "199x150"}, "invalid --geometry '199x150' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "200x149"}, "invalid --geometry '200x149' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "7681x600"}, "invalid --geometry '7681x600' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "800x4321"}, "invalid --geometry '800x4321' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "800x600 "}, "invalid --geometry '800x600 ' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "800X600"}, "invalid --geometry '800X600' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "800x600x2"},
       "invalid --geometry '800x600x2' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "800"}, "invalid --geometry '800' (want WxH, 200x150..7680x4320)"},
      {{"--geometry", "--fullscreen"},
       "invalid --geometry '--fullscreen' (want WxH, 200x150..7680x4320)"},
      {{"--geometry="}, "invalid --geometry '' (want WxH, 200x150..7680x4320)"},
      // 2^32 + 800 must not wrap around to 800.
      {{"--geometry=4294968096x600"},
       "invalid --geometry '4294968096x600' (want WxH, 200x150..7680x4320)"},
      {{"--screenshot"}, "--screenshot needs a file"},
      {{"--screenshot="}, "--screenshot needs a file"},
      {{"--logging"}, "--logging needs a file"},
      {{"--logging="}, "--logging needs a file"},
      {{"--interval"}, "--interval needs seconds"},
      {{"--interval", "0"}, "invalid --interval '0' (must be a number > 0)"},
      {{"--interval", "-1"}, "invalid --interval '-1' (must be a number > 0)"},
      {{"--interval", "5s"}, "invalid --interval '5s' (must be a number > 0)"},
      {{"--interval="}, "invalid --interval '' (must be a number > 0)"},
      // Not decimal numbers of seconds, though strtod may read them.
      {{"--interval", "inf"}, "invalid --interval 'inf' (must be a number > 0)"},
      {{"--interval", "nan"}, "invalid --interval 'nan' (must be a number > 0)"},
      {{"--interval", "1e999"}, "invalid --interval '1e999' (must be a number > 0)"},
      {{"--interval", "0x10"}, "invalid --interval '0x10' (must be a number > 0)"},
      {{"--render-mode"}, "--render-mode needs immediate|dirty|retained"},
      {{"--render-mode="}, "--render-mode needs immediate|dirty|retained"},
      {{"--render-mode", "Dirty"}, "invalid --render-mode 'Dirty' (want immediate|dirty|retained)"},
      {{"--widthx"}, "unknown option --widthx"},
      {{"--"}, "unknown option --"},
      {{"--fullscreenx"}, "unknown option --fullscreenx"},
      // The first error ends the parse: later arguments, --help included, are not read.
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--geometry=1x1", "--theme", "nope"},
       "invalid --geometry '1x1' (want WxH, 200x150..7680x4320)"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(2, p.rc) << show(c.args);
    EXPECT_EQ("", p.out) << show(c.args);
    // The whole of stderr is compared, so a second message or a missing line end fails as well.
    EXPECT_EQ(std::string("error: ") + c.message + "\n" + kUsage, p.err) << show(c.args);
  }
}

TEST_F(OptionsTest, ProgramWithoutLogColumnsRefusesLogging) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A bare --logging gets the same refusal as one with a file, not "needs a file": support is
  // checked before the value.
  const Case cases[] = {
      {{"--logging", "x.csv"}, "--logging not supported by this app"},
      {{"--logging"}, "--logging not supported by this app"},
      {{"--interval=5"}, "--interval not supported by this app (logging is N/A, see README)"},
      // Without application options every -- word is unknown.
      {{"--width"}, "unknown option --width"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args, false);
    EXPECT_EQ(2, p.rc) << show(c.args);
    EXPECT_EQ(std::string("error: ") + c.message + "\n" + kUsageNoLog, p.err) << show(c.args);
  }
  // Help is still available without logging. It goes to stdout with result 1, while the errors
  // above print the same usage to stderr with result 2.
  Parsed help = parse({"--help"}, false);
  EXPECT_EQ(1, help.rc);
  EXPECT_EQ(kUsageNoLog, help.out);
}

TEST_F(OptionsTest, HelpVersionAndThemeListExitEarly) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first of these options ends the parse, so --bogus after --help is never reported and
  // --version wins over a later --help. --theme lists the themes when it comes last or when a --
  // word follows, unlike --screenshot, which takes such a word as its value.
  const Case cases[] = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"--help", "--bogus"}, kUsage},
      {{"--fullscreen", "--version", "--help"}, "fillmeter 1.0.0\n"},
      {{"--theme"}, kThemeList},
      {{"--theme", "--fullscreen"}, kThemeList},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(1, p.rc) << show(c.args);
    EXPECT_EQ(c.out, p.out) << show(c.args);
    EXPECT_EQ("", p.err) << show(c.args);
    // Nothing is applied on an early exit.
    EXPECT_FALSE(xf::design_ref().rounded) << show(c.args);
  }
}

TEST_F(OptionsTest, UnknownThemeListsThemesWithoutUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
  };
  // Names must match exactly, including case and blanks. A single dash does not make --theme print
  // the list, so -x is looked up as a name. The last row has a valid theme before the bad one.
  const Case cases[] = {
      {{"--theme", "Nord"}, "Nord"},
      {{"--theme", "github dark"}, "github dark"},
      {{"--theme", "-x"}, "-x"},
      {{"--theme="}, ""},
      {{"--theme=nord", "--theme=nord "}, "nord "},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(2, p.rc) << show(c.args);
    EXPECT_EQ("", p.out) << show(c.args);
    // The theme list follows the message here, in place of the usage that other errors print.
    EXPECT_EQ(std::string("error: unknown theme '") + c.name + "'\n" + kThemeList, p.err)
        << show(c.args);
    // Matters most for the row with two themes: nord was valid, yet the failed parse must leave no
    // theme in the record or in the process.
    EXPECT_EQ(nullptr, p.opts.theme) << show(c.args);
    EXPECT_EQ(nullptr, bk_theme_active_ref()) << show(c.args);
  }
}

TEST_F(OptionsTest, ThemeFromEnvironment) {
  struct Case {
    const char* env;
    std::vector<std::string> args;
    int rc;
    const char* theme;  // expected key, or null
  };
  const Case cases[] = {
      {"nord", {}, 0, "nord"},
      {"bogus", {"--theme", "nord"}, 0, "nord"},  // the command line wins, env is not read
      {"", {}, 0, nullptr},                       // empty is ignored
      {"dracula", {"--theme=one-dark"}, 0, "one-dark"},
  };
  for (const Case& c : cases) {
    // On Windows the row with "" removes the variable, so there it tests an unset one. The
    // expected result is the same, no theme and no error.
    set_env("BRISK_THEME", c.env);
    Parsed p = parse(c.args);
    EXPECT_EQ(c.rc, p.rc) << c.env;
    EXPECT_EQ("", p.err) << c.env;
    const BkTheme* want = c.theme != nullptr ? theme_named(c.theme) : nullptr;
    EXPECT_EQ(want, p.opts.theme) << c.env;
    EXPECT_EQ(want, bk_theme_active_ref()) << c.env;
    // Clears the theme for the next row; the row with the empty variable expects null right after
    // one that selected nord.
    bk_theme_active_ref() = nullptr;
  }

  // A bad name in the variable fails like one on the command line, with the theme list and result
  // 2, even though the arguments themselves are valid. The fixture's guard restores the variable.
  set_env("BRISK_THEME", "Solarized-Dark");
  Parsed p = parse({"--fullscreen"});
  EXPECT_EQ(2, p.rc);
  EXPECT_EQ("", p.out);
  EXPECT_EQ(std::string("error: unknown theme 'Solarized-Dark'\n") + kThemeList, p.err);
}

TEST_F(OptionsTest, SuccessfulParseAppliesDesignOnce) {
  Parsed none = parse({});
  EXPECT_EQ(0, none.rc);
  // Without a theme the design must equal a default one in every field same_design() looks at.
  EXPECT_TRUE(same_design(Design{}, xf::design_ref()));
  EXPECT_EQ(nullptr, bk_theme_active_ref());

  Parsed light = parse({"--theme", "github-light"});
  EXPECT_EQ(0, light.rc);
  EXPECT_TRUE(xf::design_ref().rounded);
  EXPECT_EQ(0.18, xf::design_ref().shadow_strength);
  EXPECT_EQ(255, xf::design_ref().window_bg.g);

  // An error after a valid theme leaves the design alone.
  xf::design_ref() = Design{};
  // The reset just above is needed because the github-light parse left rounded true, which would
  // hide whether this parse changed it. nord is valid here, so the check shows that the design is
  // applied only once all arguments have passed.
  Parsed bad = parse({"--theme", "nord", "--bogus"});
  EXPECT_EQ(2, bad.rc);
  EXPECT_FALSE(xf::design_ref().rounded);
}

TEST_F(OptionsTest, RenderOptionsOverrideTheMode) {
  struct Case {
    // The mode in place before the parse, standing in for one taken from the environment.
    int before;
    std::vector<std::string> args;
    int mode;
    bool prerender;
  };
  // Where an option sets the mode, before differs from the expected mode, so a parse that wrote
  // nothing would fail. Prerender is mode 2 plus a flag, and --prerender holds even when
  // --render-mode immediate comes after it.
  const Case cases[] = {
      {1, {}, 1, false},  // no option: the mode from the environment stays
      {1, {"--render-mode", "immediate"}, 0, false},
      {0, {"--render-mode=dirty"}, 1, false},
      {0, {"--render-mode", "retained"}, 2, false},
      {0, {"--render-mode", "prerender"}, 2, true},
      {0, {"--prerender"}, 2, true},
      {1, {"--prerender", "--render-mode", "immediate"}, 2, true},
      // Errors and early exits set nothing.
      {1, {"--render-mode", "immediate", "--bogus"}, 1, false},
      {1, {"--prerender", "--version"}, 1, false},
  };
  for (const Case& c : cases) {
    // Both values are set again for each row, since a row with --prerender leaves the flag true
    // for the next.
    xf::render_mode_state() = c.before;
    xf::prerender_state() = false;
    // The result is ignored on purpose: some rows fail or exit early, and only the state left
    // behind counts.
    parse(c.args);
    EXPECT_EQ(c.mode, xf::render_mode_state()) << show(c.args);
    EXPECT_EQ(c.prerender, xf::prerender_state()) << show(c.args);
  }
}

// The mode is read from BRISK_RENDER_MODE on first use, so each case runs in a fresh
// process where nothing has touched it yet.
TEST(RenderModeDeathTest, FirstUseReadsEnvironment) {
  // The threadsafe style starts the test program anew for each death test. A plain fork would
  // inherit a mode this process had already read, and the variable would have no effect.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // These tests do not use the fixture, so they need a guard of their own to restore the variable.
  EnvGuard guard("BRISK_RENDER_MODE");
  struct Case {
    const char* env;
    int mode;
  };
  // Only the exact words immediate and dirty lead away from 2. Another case, a trailing blank or
  // the word prerender gives the same mode as an unset variable.
  const Case cases[] = {
      {nullptr, 2},    {"immediate", 0}, {"dirty", 1},      {"retained", 2},
      {"Retained", 2}, {"prerender", 2}, {"immediate ", 2},
  };
  for (const Case& c : cases) {
    set_env("BRISK_RENDER_MODE", c.env);
    // The child hands its mode back as its exit status, which works because the modes are 0 to 2.
    // The empty pattern accepts whatever it prints to stderr.
    EXPECT_EXIT(std::exit(xf::render_mode_state()), testing::ExitedWithCode(c.mode), "")
        << (c.env != nullptr ? c.env : "(unset)");
  }
}

TEST(RenderModeDeathTest, CommandLineWinsOverEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EnvGuard guard("BRISK_RENDER_MODE");
  // Set once for all rows. The row without arguments expects 1, which proves that the variable
  // reaches the child; the other two then show the options overriding it.
  set_env("BRISK_RENDER_MODE", "dirty");
  struct Case {
    std::vector<std::string> args;
    int mode;
  };
  const Case cases[] = {
      {{}, 1},
      {{"--render-mode", "immediate"}, 0},
      {{"--prerender"}, 2},
  };
  for (const Case& c : cases) {
    // The parse runs inside the child, so the mode it sets never reaches this process or the next
    // row.
    EXPECT_EXIT(
        {
          parse(c.args);
          std::exit(xf::render_mode_state());
        },
        testing::ExitedWithCode(c.mode), "")
        << show(c.args);
  }
}

}  // namespace
