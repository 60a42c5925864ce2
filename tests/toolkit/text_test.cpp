// Text bound for a terminal: which bytes are written as escapes, and which stay.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "toolkit/core/core.h"

namespace {

TEST(EscapeControls, ControlBytesBecomeOctalEscapesAndPrintableTextStays) {
  const std::pair<std::string, std::string> rows[] = {
      {"/plain/ascii ~!", "/plain/ascii ~!"},
      {"esc\x1b[31mRED", "esc\\033[31mRED"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"tab\tnl\ncr\r", "tab\\011nl\\012cr\\015"},
      {"del\x7f", "del\\177"},
      {"\x1f ", "\\037 "},
      {"osc\xc2\x9d"
       "0;t\xc2\x9c",
       "osc\\302\\2350;t\\302\\234"},                      // C1 as UTF-8
      {"c1\xc2\x80-\xc2\x9f", "c1\\302\\200-\\302\\237"},  // its first and last
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},                    // U+00A0 is printable
      {"stray\x9b"
       "1m",
       "stray\\2331m"},                                          // C1 as a stray byte
      {"latin\xe9", "latin\xe9"},                                // other stray bytes stay
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // three-byte characters
      {"\xf0\x9f\x93\x81", "\xf0\x9f\x93\x81"},                  // a four-byte one
      {"\xc2", "\xc2"},                                          // a sequence cut short
      {"\\134 stays", "\\134 stays"},                            // escapes already written
      {"q\"b\\s", "q\"b\\s"},                                    // quote, backslash
      {"\xc0\xaf|\xc1\x81", "\xc0\xaf|\xc1\\201"},               // overlong
      {"\xed\xa0\x80", "\xed\xa0\\200"},                         // a surrogate
      {"\xf4\x90\x80\x80", "\xf4\\220\\200\\200"},               // past U+10FFFF
      {"\xe2\x82x\xf5\xff", "\xe2\\202x\xf5\xff"},               // cut short, F5, FF
  };
  for (const auto& r : rows) EXPECT_EQ(bk_escape_controls(r.first), r.second) << r.first;
}

// Each piece as "ok:" or "bad:" and its bytes in hex, one after the other.
void record_piece(std::string& out, std::string_view piece, bool valid) {
  out += valid ? " ok:" : " bad:";
  const char* hex = "0123456789abcdef";
  for (const char c : piece) {
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[c & 15];
  }
}

TEST(Utf8Walk, WholeSequencesAndSingleStrayBytesInOrder) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"a\n", " ok:61 ok:0a"},
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x93\x81", " ok:c3a4 ok:e282ac ok:f09f9381"},
      {"\xc2\x85\x85", " ok:c285 bad:85"},    // C1 as UTF-8, then stray
      {"\xe2\x82x", " bad:e2 bad:82 ok:78"},  // cut short: each byte alone
      {"\xc0\xaf\xed\xa0\x80", " bad:c0 bad:af bad:ed bad:a0 bad:80"},  // overlong, surrogate
      {"\xf4\x90\x80\x80\xff", " bad:f4 bad:90 bad:80 bad:80 bad:ff"},  // past U+10FFFF
  };
  for (const auto& r : rows) {
    std::string out;
    bk_utf8_walk(r.first, record_piece, out);
    EXPECT_EQ(out, r.second) << r.first;
  }
}

}  // namespace
