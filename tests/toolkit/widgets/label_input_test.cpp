// GtkLabel without a display: the shown text and where it wraps.
#include "tests/toolkit/widgets/input_env.h"

namespace wt {
namespace {

class LabelTest : public InputTest {};

using Lines = std::vector<std::string>;

TEST_F(LabelTest, MnemonicMarkers) {
  struct Case {
    const char* text;
    bool use_mnemonic;
    const char* shown;
  };
  const Case cases[] = {
      {"Fish && chips", true, "Fish & chips"},
      {"&File", true, "File"},
      {"trailing&", true, "trailing"},
      {"&&&x", true, "&x"},
      {"a&b&c", true, "abc"},
      {"&", true, ""},
      {"&File && more&", false, "&File && more&"},
  };
  // Without a registry the style has no font; nothing here wraps, so none is needed.
  const SStyle s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GtkLabel* l = make_label(c.text, 20, 0, 200, 22);
    l->use_mnemonic = c.use_mnemonic;
    EXPECT_EQ(l->wrap_lines(s), Lines{c.shown});
  }
}

TEST_F(LabelTest, WrapTable) {
  // Without a font every byte is 8 pixels; a 100-pixel box keeps 96 (12 bytes) without
  // rounding and 100 - 28 = 72 (9 bytes) with it.
  struct Case {
    const char* name;
    bool rounded;
    bool wrap;
    const char* text;
    Lines lines;
  };
  const Case cases[] = {
      {"fits on one line", false, true, "aaa bbb", {"aaa bbb"}},
      {"breaks at the last space that fits",
       false,
       true,
       "aaa bbb ccc ddd",
       {"aaa bbb ccc", "ddd"}},
      {"exactly the width", false, true, "aaaaa bbbbbb", {"aaaaa bbbbbb"}},
      {"long word stays whole", false, true, "abcdefghijklmnopq xy", {"abcdefghijklmnopq", "xy"}},
      {"two spaces give an empty word", false, true, "a  b", {"a  b"}},
      {"empty text is one empty line", false, true, "", {""}},
      {"newline is an ordinary byte", false, true, "ab\ncd efgh ijkl", {"ab\ncd efgh", "ijkl"}},
      {"rounded inset narrows the lines", true, true, "aaa bbb ccc", {"aaa bbb", "ccc"}},
      {"no wrap keeps one wide line", false, false, "aaa bbb ccc ddd eee", {"aaa bbb ccc ddd eee"}},
  };
  const SStyle s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_rounding(c.rounded);
    GtkLabel* l = make_label(c.text, 20, 0, 100, 22);
    l->wrap = c.wrap;
    EXPECT_EQ(l->wrap_lines(s), c.lines);
  }
}

}  // namespace
}  // namespace wt
