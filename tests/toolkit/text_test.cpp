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
  };
  for (const auto& r : rows) EXPECT_EQ(bk_escape_controls(r.first), r.second) << r.first;
}

}  // namespace
