// Font names read into requests, and the text of a counted string.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "xwin32/core/core.h"

// Feeds font names to parse_font_name and byte strings to counted_text, neither of which needs a
// display. The height comes from the field after the seventh dash and falls back to 13, while
// pitch, weight and slant come from words and fields in the name. The pitch then decides the face.
TEST(FontName, PixelSizeWordsAndDefaults) {
  const struct {
    const char* name;
    int height;
    bool fixed, bold, italic;
  } kCases[] = {
      {"fixed", 13, true, false, false},
      {nullptr, 13, true, false, false},
      {"", 13, false, false, false},
      {"helvetica", 13, false, false, false},
      {"-misc-fixed-medium-r-normal--20-*", 20, true, false, false},
      {"-misc-fixed-medium-r-normal--0-*", 13, true, false, false},
      {"-misc-fixed-medium-r-normal---1-*", 13, true, false, false},
      {"-misc-fixed-medium-r-normal--*-*", 13, true, false, false},
      {"-misc-fixed-medium-r-normal---*", 13, true, false, false},
      {"-misc-fixed-medium-r-normal--15px-*", 15, true, false, false},
      {"misc-fixed-medium-r-normal--20", 13, true, false, false},  // seven fields only
      {"-a-b-c-d-e-f-9", 9, false, false, false},                  // eight, the last the size
      {"-adobe-courier-bold-o-normal--18-*", 18, true, true, false},
      {"-adobe-helvetica-medium-i-normal--11-*", 11, false, false, true},
      {"-adobe-helvetica-medium-o-normal--11-*", 11, false, false, false},
      {"bold italic sans", 13, false, true, true},
      {"Sans Oblique", 13, false, false, true},
      {"DejaVu Sans MONO", 13, true, false, false},
      {"Courier", 13, true, false, false},
      {"-b&h-lucida-BOLD-r-normal--24-*", 24, false, true, false},
  };
  // Digits at the start of the size field count, so 15px gives 15. In the name with ---1 the field
  // after the seventh dash is empty, hence 13. Words match in upper or lower case; a slant field
  // of i means italic and o does not, though the word Oblique does.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    const FontRequest r = parse_font_name(c.name);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.fixed, c.fixed);
    EXPECT_EQ(r.bold, c.bold);
    EXPECT_EQ(r.italic, c.italic);
    EXPECT_EQ(std::wcscmp(r.face, c.fixed ? L"Consolas" : L"Tahoma"), 0) << "the face of the pitch";
  }
}

TEST(FontName, CountedTextEndsAtTheCountOrTheFirstZeroByte) {
  // The escape stops before c, which is no octal digit, so the zero is a single byte and cd starts
  // at offset 3.
  const char bytes[] = "ab\0cd";
  const struct {
    const char* bytes;
    int count;
    std::string text;
  } kCases[] = {
      {bytes, 0, ""},   {bytes, 1, "a"},      {bytes, 2, "ab"}, {bytes, 3, "ab"},
      {bytes, 5, "ab"}, {bytes + 3, 2, "cd"}, {bytes, -1, ""},  {nullptr, 4, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(counted_text(c.bytes, c.count), c.text) << c.count;
}
