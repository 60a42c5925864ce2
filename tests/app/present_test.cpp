// How a result reaches the window's text view and labels, and the two text helpers.
#include <gtest/gtest.h>

#include <string>

#include "app/window/internal.h"

namespace {

// The replacement works byte by byte, not by character, so the output has the same length as the
// input. CR is replaced although LF and tab are kept.
TEST(SanitizeDisplay, KeepsTabLfAndPrintableReplacesTheRest) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The NUL case passes an explicit length of 5, because a string built from the bare literal
  // would end at the NUL and never test it.
  const Case cases[] = {
      {"", ""},
      {"plain ASCII ~ 0-9", "plain ASCII ~ 0-9"},
      {"a\tb\nc", "a\tb\nc"},
      {"cr\r", "cr?"},
      {std::string("nul\0x", 5), "nul?x"},
      {"\x01\x1f\x7f", "???"},
      {" ~", " ~"},              // 32 and 126 are the ends of the printable range
      {"caf\xe9", "caf?"},       // Latin-1 e-acute: one byte, one '?'
      {"caf\xc3\xa9", "caf??"},  // UTF-8 e-acute: two bytes, two '?'
      {"\xff\x80", "??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_display(c.in), c.want) << "input of length " << c.in.size();
    EXPECT_EQ(sanitize_display(c.in).size(), c.in.size());
  }
}

// Blanks between other characters stay, and input made only of blanks becomes empty. Vertical tab
// and form feed are not stripped, even at the ends.
TEST(Trim, RemovesBlankTabCrLfAtBothEndsOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {" 40\r\n", "40"}, {"   ", ""},          {"", ""}, {"\t\r\n ", ""}, {"used", "used"},
      {" a b ", "a b"},  {"\v40\f", "\v40\f"},  // only the four blanks
      {"x\t", "x"},      {"\n\nname", "name"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.want) << "input '" << c.in << "'";
}

// The three controls that results go to, made without a display.
class Present : public ::testing::Test {
 protected:
  // Points the window globals at this fixture's own controls, then dirties them so that a field
  // left untouched by the code under test shows up as a failure.
  void SetUp() override {
    g_view = &view;
    g_status_label = &status;
    g_summary_label = &summary;
    // Whatever was shown before must be replaced completely.
    view.text = "old text";
    view.cursor = 5;
    view.scroll_row = 3;
    status.sel_start = summary.sel_start = 1;
    status.sel_end = summary.sel_end = 4;
  }
  // The controls die with the fixture, so the globals must not keep pointing at them.
  void TearDown() override {
    g_view = nullptr;
    g_status_label = nullptr;
    g_summary_label = nullptr;
  }

  // SetUp selects 1 to 4 in both labels, so -1 here proves that the new text also dropped the old
  // selection.
  void expect_no_selection() {
    EXPECT_EQ(status.sel_start, -1);
    EXPECT_EQ(status.sel_end, -1);
    EXPECT_EQ(summary.sel_start, -1);
    EXPECT_EQ(summary.sel_end, -1);
  }

  GtkTextView view;
  GtkLabel status;
  GtkLabel summary;
};

// Output lines come first in the view and error lines follow. The summary is the last error line
// if there is one, otherwise the last output line, otherwise empty.
TEST_F(Present, ResultFillsViewStatusAndSummary) {
  struct Case {
    const char* what;
    Result result;
    std::string view;
    std::string summary;
  };
  const std::string long_line(150, 'x');
  const Case cases[] = {
      {"header and two rows",
       {{"HEADER", "row 1", "row 2"}, {}, 0},
       "HEADER\nrow 1\nrow 2\n",
       "row 2"},
      {"an error wins the summary",
       {{"HEADER", "row 1"}, {"unknown option --x"}, 2},
       "HEADER\nrow 1\nunknown option --x\n",
       "unknown option --x"},
      {"the last error line", {{}, {"first", "second"}, 1}, "first\nsecond\n", "second"},
      {"empty result", {{}, {}, 0}, "", ""},
      {"summary cut to 110, view keeps all",
       {{long_line}, {}, 0},
       long_line + "\n",
       std::string(110, 'x')},
      {"bytes outside ASCII", {{"/m\xe9nt", "/caf\xc3\xa9"}, {}, 0}, "/m?nt\n/caf??\n", "/caf??"},
      {"'&' is no mnemonic marker",
       {{"/mnt/a&b  ext4", "/x&&y"}, {}, 0},
       "/mnt/a&b  ext4\n/x&&y\n",
       "/x&&y"},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, not per case, so it is called again to put the stale
    // text, cursor and selection back.
    SetUp();
    // Only one capture per stream may be open at a time, so both are closed below before the next
    // case starts.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_result(c.result, "list: rc \x01");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    // Built from the raw lines, while the expected view text has '?' for bytes outside the
    // printable range.
    std::string want_out, want_err;
    for (const std::string& l : c.result.out) want_out += l + "\n";
    for (const std::string& l : c.result.err) want_err += l + "\n";
    EXPECT_EQ(out, want_out) << c.what;  // the console gets the bytes unchanged
    EXPECT_EQ(err, want_err) << c.what;
    EXPECT_EQ(view.text, c.view) << c.what;
    EXPECT_EQ(view.cursor, 0) << c.what;
    EXPECT_EQ(view.scroll_row, 0) << c.what;
    EXPECT_EQ(status.text, "list: rc ?") << c.what;  // the status is sanitized too
    EXPECT_EQ(summary.text, c.summary) << c.what;
    // What the labels draw: the text as written, '&' included.
    const SStyle plain;
    // An empty summary still gives one line, which is the empty string.
    EXPECT_EQ(summary.wrap_lines(plain), std::vector<std::string>{c.summary}) << c.what;
    EXPECT_EQ(status.wrap_lines(plain), std::vector<std::string>{"list: rc ?"}) << c.what;
    expect_no_selection();
  }
}

// The full text is 61 + 61 = 122 bytes, newlines included. A limit of 100 leaves 60 'a', the
// newline and 39 'b'; 122 fits exactly, and 0 means no limit.
TEST_F(Present, ViewMaxLengthCutsTheText) {
  const Result result{{std::string(60, 'a'), std::string(60, 'b')}, {}, 0};
  const std::string full = std::string(60, 'a') + "\n" + std::string(60, 'b') + "\n";
  struct Case {
    int max_length;
    std::string want;
  };
  const Case cases[] = {{100, full.substr(0, 100)}, {0, full}, {122, full}, {500, full}};
  for (const Case& c : cases) {
    view.max_length = c.max_length;
    testing::internal::CaptureStdout();
    show_result(result, "s");
    // The output is dropped, but the capture must still be ended before the next round opens
    // another.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(view.text, c.want) << "max_length " << c.max_length;
  }
}

TEST_F(Present, MockShowsFiveLinesAndKeepsItsStatus) {
  testing::internal::CaptureStdout();
  show_mock("mock \x01 data");
  const std::string out = testing::internal::GetCapturedStdout();

  // Each bar is 20 cells wide, 5% per cell: 85% gives 17 '#' and 3 '-', 60% gives 12 and 8, 10%
  // gives 2 and 18.
  const std::string want =
      "MOUNT                        FS        USED%  USAGE                      USED      TOTAL\n"
      "/data                        xfs         85%  #################---     170.0G     200.0G\n"
      "/                            ext4        60%  ############--------      60.0G     100.0G\n"
      "/boot                        vfat        10%  ##------------------     100.0M       1.0G\n"
      "example mounts, /data 85%, / 60%, /boot 10% (width 20)\n";
  EXPECT_EQ(out, want);
  EXPECT_EQ(view.text, want);  // header, three rows, summary line
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.scroll_row, 0);
  // Unlike show_result, which turns this byte into '?', show_mock leaves cleaning the status to
  // its caller.
  EXPECT_EQ(status.text, "mock \x01 data");  // the caller's status goes in unchanged
  // The mock text holds no '&' that could reveal mnemonic handling, so the flags are checked
  // directly.
  EXPECT_FALSE(status.use_mnemonic || summary.use_mnemonic);
  EXPECT_EQ(summary.text, "example mounts, /data 85%, / 60%, /boot 10% (width 20)");
  expect_no_selection();
}

}  // namespace
