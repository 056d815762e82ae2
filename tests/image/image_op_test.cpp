// The colour text of image operations.
#include <gtest/gtest.h>

#include "image/image_op.hpp"
#include "json/json.hpp"

namespace tolvik::image {
namespace {

TEST(ParseColor, Rules) {
  struct ColorCase {
    const char* text;
    Rgba expected;
  };
  // Each row pairs colour text with the Rgba that parse_color must return; rows expecting 255,
  // 255, 255, 128 are texts the function does not accept, such as "#F00", "#" and "red".
  const ColorCase cases[] = {
      {"#22D3EE", {34, 211, 238, 255}},
      {"#FFFFFF80", {255, 255, 255, 128}},
      {"##00ff00", {0, 255, 0, 255}},
      {"#F00", {255, 255, 255, 128}},
      {"#", {255, 255, 255, 128}},
      {"red", {255, 255, 255, 128}},
      {"#GG0000", {255, 0, 0, 255}},
      {"FF0000", {255, 0, 0, 255}},
      {"+F+F+F", {15, 15, 15, 255}},
      {"00000000ff", {0, 0, 0, 0}},
      {"0000001", {0, 0, 0, 255}},
      {"\xE4\xBD\xA0"
       "0000",
       {255, 255, 0, 255}},  // a pair cut inside a character
  };
  for (const auto& c : cases) {
    // Tags any failure with the text, so the failing row can be found.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_color(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tolvik::image
