// The columns a terminal shows text in: wide, zero-width and ordinary characters, and
// bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "toolkit/core/core.h"

namespace {

TEST(DisplayWidth, ColumnsOfCharactersAndStrayBytes) {
  const std::pair<std::string, int> rows[] = {
      {"", 0},
      {"/mnt/data ~!", 12},                         // ASCII: one column a byte
      {"\t\x1b[0m\x7f", 6},                         // control bytes count one each
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},  // U+65E5 U+672C U+8A9E, wide
      {"\xef\xbc\xa1", 2},                          // U+FF21 FULLWIDTH LATIN CAPITAL A
      {"\xef\xbd\xb6", 1},                          // U+FF76 HALFWIDTH KATAKANA KA
      {"\xe3\x80\x80", 2},                          // U+3000 IDEOGRAPHIC SPACE, fullwidth
      {"\xe3\x80\xbf", 1},                          // U+303F, right after a wide run
      {"\xf0\x9f\x93\x81", 2},                      // U+1F4C1 FILE FOLDER
      {"\xf0\xa0\x80\x80", 2},                      // U+20000, an ideograph on plane 2
      {"e\xcc\x81", 1},                             // e, U+0301 COMBINING ACUTE ACCENT
      {"1\xe2\x83\xa3", 1},                         // 1, U+20E3 COMBINING ENCLOSING KEYCAP
      {"\xe2\x80\x8b", 0},                          // U+200B ZERO WIDTH SPACE
      {"a\xe2\x80\x8dz", 2},                        // U+200D ZERO WIDTH JOINER in a word
      {"\xe2\x81\xa0\xe2\x81\xa4", 0},              // U+2060 WORD JOINER, U+2064
      {"\xef\xbb\xbfx", 1},                         // U+FEFF BYTE ORDER MARK
      {"\xf3\xa0\x80\x81", 0},                      // U+E0001 LANGUAGE TAG
      {"\xc2\xad", 1},                              // U+00AD SOFT HYPHEN is shown
      {"\xd8\x80", 1},                              // U+0600 ARABIC NUMBER SIGN is shown
      {"\xc2\x85", 1},                              // U+0085, a C1 control
      {"\xed\x95\x9c", 2},                          // U+D55C HANGUL SYLLABLE HAN
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},  // the same as U+1112 U+1161 U+11AB
      {"\xe1\x85\x9f", 2},                          // U+115F HANGUL CHOSEONG FILLER
      {"\xf4\x8f\xbf\xbf", 1},                      // U+10FFFF, the last code point
      {"\xff\xfe", 2},                              // bytes that start no sequence
      {"\x80", 1},                                  // a continuation byte alone
      {"\xc0\xaf", 2},                              // an overlong '/'
      {"\xed\xa0\x80", 3},                          // a surrogate, U+D800
      {"\xf4\x90\x80\x80", 4},                      // past U+10FFFF
      {"\xe6\x97", 2},                              // a sequence cut short
      {"a\xf0\x9f\x93", 4},                         // a four-byte one cut short
      {"\xe6\x97z", 3},                             // cut short by an ASCII byte
      {"/mnt/\xe6\x97\xa5\xe6\x9c\xac-cafe\xcc\x81\xff", 15},  // all of these mixed
  };
  for (const auto& r : rows) EXPECT_EQ(bk_display_width(r.first), r.second) << r.first;
}

}  // namespace
