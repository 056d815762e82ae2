// The ImageOp reader's forms and messages, and the colour text.
#include <gtest/gtest.h>

#include "image/image_op.hpp"
#include "json/json.hpp"

namespace tolvik::image {
namespace {

std::string outcome(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = json::from_value<ImageOp>(*v);
  return r ? "ok " + json::to_compact(*r) : r.error().text();
}

struct Case {
  const char* input;
  const char* expected;
};

TEST(ImageOpReader, FormsAndMessages) {
  const Case cases[] = {
      {R"({"type":"resize","width":800,"keep_aspect":true,"enabled":true})",
       R"(ok {"type":"resize","width":800,"height":null,"keep_aspect":true})"},
      {R"(["resize",null,600,false])",
       R"(ok {"type":"resize","width":null,"height":600,"keep_aspect":false})"},
      {R"({"type":"convert","format":"png"})",
       R"(ok {"type":"convert","format":"png","quality":null})"},
      {R"({"type":"rotate","degrees":89.6})", R"(ok {"type":"rotate","degrees":89.5999984741211})"},
      {R"({"type":"strip_exif","anything":[1]})", R"(ok {"type":"strip_exif"})"},
      {R"({"type":"crop","x":0,"y":0,"width":0,"height":4294967295})",
       R"(ok {"type":"crop","x":0,"y":0,"width":0,"height":4294967295})"},
      {"null", "invalid type: null, expected internally tagged enum ImageOp"},
      {R"("resize")", "invalid type: string \"resize\", expected internally tagged enum ImageOp"},
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"Resize"})",
       "unknown variant `Resize`, expected one of `resize`, `convert`, `compress`, `rotate`, "
       "`strip_exif`, `watermark`, `image_watermark`, `round_corner`, `border`, `crop`"},
      {R"({"type":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"type":"resize","width":800})", "missing field `keep_aspect`"},
      {R"({"type":"compress","quality":256})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"compress","quality":null})", "invalid type: null, expected u8"},
      {R"({"type":"border","width":-1,"color":"#fff"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"round_corner","radius":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"type":"rotate","degrees":"90"})", "invalid type: string \"90\", expected f32"},
      {R"({"type":"resize","keep_aspect":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"watermark","text":1,"font_size":2,"color":"","position":""})",
       "invalid type: integer `1`, expected a string"},
      {R"(["resize",null])",
       "invalid length 1, expected struct variant ImageOp::Resize with 3 elements"},
      {R"(["compress"])",
       "invalid length 0, expected struct variant ImageOp::Compress with 1 element"},
      {R"(["crop",1,2,3])",
       "invalid length 3, expected struct variant ImageOp::Crop with 4 elements"},
      {R"(["compress",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"(["border",1,"#fff",3])", "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outcome(c.input), c.expected);
  }
}

TEST(ImageOpReader, RepeatedMemberInTextIsAnError) {
  auto twice_tag = json::from_text<ImageOp>(R"({"type":"crop","type":"crop"})");
  ASSERT_FALSE(twice_tag);
  EXPECT_TRUE(twice_tag.error().message == "duplicate field `type`") << twice_tag.error().text();
  auto twice_field =
      json::from_text<ImageOp>(R"({"type":"crop","x":1,"x":2,"y":0,"width":1,"height":1})");
  ASSERT_FALSE(twice_field);
  EXPECT_EQ(twice_field.error().message, "duplicate field `x`");
}

TEST(ParseColor, Rules) {
  struct ColorCase {
    const char* text;
    Rgba expected;
  };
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
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_color(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tolvik::image
