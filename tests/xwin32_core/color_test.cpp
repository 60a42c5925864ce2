// Colours of the one TrueColor visual: channel arithmetic and named colours.
#include <gtest/gtest.h>

#include <cstring>

#include "xwin32/core/core.h"

// Checks the arithmetic between 16-bit channels and 0xRRGGBB pixels, which needs no open display.
// Going to a pixel keeps the high byte of each channel, and going back multiplies each byte by
// 257, so 8-bit values survive the round trip. A colour found by name fills its channels by the
// same widening, and a name that is not found still writes its outputs, as black.
TEST(Color, AllocColorTakesTheHighByteOfEachChannel) {
  const struct {
    unsigned short red, green, blue;
    unsigned long pixel;
  } kCases[] = {
      {0x1234, 0xFFFF, 0x00FF, 0x12FF00},
      {0x0000, 0x0000, 0x0000, 0x000000},
      {0xFFFF, 0x80FF, 0x0100, 0xFF8001},
      {0x00FF, 0x00FF, 0x00FF, 0x000000},  // low bytes are dropped, not rounded
  };
  for (const auto& c : kCases) {
    XColor color = {};
    color.red = c.red;
    color.green = c.green;
    color.blue = c.blue;
    ASSERT_EQ(XAllocColor(nullptr, 1, &color), 1);
    EXPECT_EQ(color.pixel, c.pixel) << std::hex << c.red << " " << c.green << " " << c.blue;
    EXPECT_EQ(color.red, c.red) << "channels are left as given";
  }
  // The callers pass 8-bit values times 257 and rely on getting those values back.
  for (unsigned v = 0; v < 256; v++) {
    // Times 257 repeats a byte in both halves, 0x5A becoming 0x5A5A, so the high byte is the value
    // itself. The three channels differ for each v, which exposes swapped channels: v = 1 gives
    // 0x01, 0xFE and 0x5B.
    XColor color = {};
    color.red = uint16_t(v * 257);
    color.green = uint16_t((255 - v) * 257);
    color.blue = uint16_t((v ^ 0x5A) * 257);
    XAllocColor(nullptr, 1, &color);
    ASSERT_EQ(color.pixel, v << 16 | (255 - v) << 8 | (v ^ 0x5A)) << v;
  }
  EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
}

TEST(Color, QueryColorWidensEachByte) {
  XColor color = {};
  color.pixel = 0x80FF01;
  ASSERT_EQ(XQueryColor(nullptr, 1, &color), 1);
  EXPECT_EQ(color.red, 0x8080);
  EXPECT_EQ(color.green, 0xFFFF);
  EXPECT_EQ(color.blue, 0x0101);
  EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(Color, NamedColors) {
  const struct {
    const char* name;
    Status known;
    unsigned long pixel;
  } kCases[] = {
      {"black", 1, 0x000000},
      {"white", 1, 0xFFFFFF},
      {"red", 1, 0xFF0000},
      {"green", 1, 0x00FF00},
      {"blue", 1, 0x0000FF},
      {"yellow", 1, 0xFFFF00},
      {"cyan", 1, 0x00FFFF},
      {"magenta", 1, 0xFF00FF},
      {"gray", 1, 0x808080},
      {"grey", 1, 0x808080},
      {"orange", 1, 0xFFA500},
      {"purple", 1, 0x800080},
      {"Orange", 0, 0},
      {"#FFA500", 0, 0},
      {"rgb:ff/a5/00", 0, 0},
      {"light gray", 0, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const auto& c : kCases) {
    XColor screen, exact;
    // With both records filled beforehand, a failed name passes only if the call itself wrote the
    // zeros.
    memset(&screen, 0x77, sizeof(screen));
    memset(&exact, 0x77, sizeof(exact));
    const char* label = c.name ? c.name : "(null)";
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, c.name, &screen, &exact), c.known) << label;
    // The expected channels are derived from the pixel: orange, 0xFFA500, gives 0xFFFF, 0xA5A5 and
    // 0.
    for (const XColor* x : {&screen, &exact}) {
      EXPECT_EQ(x->pixel, c.pixel) << label;
      EXPECT_EQ(x->red, ((c.pixel >> 16) & 0xFF) * 257) << label;
      EXPECT_EQ(x->green, ((c.pixel >> 8) & 0xFF) * 257) << label;
      EXPECT_EQ(x->blue, (c.pixel & 0xFF) * 257) << label;
      EXPECT_EQ(x->flags, 0x77) << "flags are never touched";
    }
  }
  // Either output pointer may be null without making the call fail.
  XColor only = {};
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", nullptr, &only), 1);
  EXPECT_EQ(only.green, 0xA5A5);
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", &only, nullptr), 1);
}
