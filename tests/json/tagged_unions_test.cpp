// The readers of the tagged unions (rules, image operations, file operations): one row per
// case naming its union, for their tags, both forms, and the types of their fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fileops/file_ops.hpp"
#include "image/image_op.hpp"
#include "json/outcome.hpp"
#include "rules/rule.hpp"

namespace tolvik::json {
namespace {

// Reads `text` as the union and writes it back, or gives the reader's message.
using Reader = std::string (*)(std::string_view text);

// Each row's reader returns "ok " followed by the value written back, or the reader's message
// alone. Rows for all three unions share one table.
constexpr Reader kRule = testing::value_outcome<rules::Rule>;
constexpr Reader kImageOp = testing::value_outcome<image::ImageOp>;
constexpr Reader kFileOp = testing::value_outcome<fileops::FileOp>;
// The text reader, its message without the position.
constexpr Reader kRuleText = testing::text_message_outcome<rules::Rule>;
// These readers appear only in the duplicate-member rows at the end of the table.
constexpr Reader kImageOpText = testing::text_message_outcome<image::ImageOp>;
constexpr Reader kFileOpText = testing::text_message_outcome<fileops::FileOp>;

// expected is compared as a whole string, so one field checks both success and the exact output or
// message.
struct Case {
  Reader read;
  const char* input;
  const char* expected;
};

// Written output is always the object form: type first, then the fields in a fixed order, with
// unknown members dropped and absent optional fields written as null.
TEST(TaggedUnionReaders, FormsTagsAndFieldTypes) {
  // Rule accepts its tag as an index into its variant list replace, insert, number, date,
  // ext_case, regex. For example 3 selects date and 5 selects regex, while 6 is out of range and
  // -1 or 1.0 is the wrong type. ImageOp and FileOp refuse integer tags. Names are case-sensitive,
  // so Date is unknown. In the object form, type may come after other members. In the array form
  // the first element is the tag and the rest follow the fields in order.
  const Case cases[] = {
      {kRule, R"({"type":"date","format":"x","enabled":false})",
       R"(ok {"type":"date","format":"x"})"},
      {kRule, R"({"format":"x","type":3})", R"(ok {"type":"date","format":"x"})"},
      {kRule, R"(["insert","t",7])", R"(ok {"type":"insert","text":"t","position":7})"},
      {kRule, R"([5,"a+",1])", R"(ok {"type":"regex","pattern":"a+","capture_group":1})"},
      {kRule, R"({"type":"number","start":4294967295,"step":0,"digits":2,"prefix":"","suffix":""})",
       R"(ok {"type":"number","start":4294967295,"step":0,"digits":2,"prefix":"","suffix":""})"},
      {kRule, "null", "invalid type: null, expected internally tagged enum Rule"},
      {kRule, "true", "invalid type: boolean `true`, expected internally tagged enum Rule"},
      {kRule, "2", "invalid type: integer `2`, expected internally tagged enum Rule"},
      {kRule, R"("date")", "invalid type: string \"date\", expected internally tagged enum Rule"},
      {kRule, "{}", "missing field `type`"},
      {kRule, "[]", "missing field `type`"},
      {kRule, R"({"type":"Date","format":"x"})",
       "unknown variant `Date`, expected one of `replace`, `insert`, `number`, `date`, "
       "`ext_case`, `regex`"},
      {kRule, R"({"type":null})", "invalid type: null, expected variant identifier"},
      {kRule, R"({"type":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {kRule, R"({"type":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {kRule, R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {kRule, R"({"type":"replace","find":"a","replace":"b","use_regex":false})",
       "missing field `ignore_case`"},
      {kRule, R"({"type":"replace","find":1,"replace":"b","use_regex":false,"ignore_case":false})",
       "invalid type: integer `1`, expected a string"},
      {kRule, R"({"type":"replace","find":"a","replace":"b","use_regex":"no","ignore_case":false})",
       "invalid type: string \"no\", expected a boolean"},
      {kRule, R"({"type":"number","start":-1,"step":1,"digits":1,"prefix":"","suffix":""})",
       "invalid value: integer `-1`, expected u32"},
      {kRule, R"({"type":"number","start":4294967296,"step":1,"digits":1,"prefix":"","suffix":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {kRule, R"({"type":"number","start":1.5,"step":1,"digits":1,"prefix":"","suffix":""})",
       "invalid type: floating point `1.5`, expected u32"},
      {kRule, R"({"type":"insert","text":"a","position":"3"})",
       "invalid type: string \"3\", expected usize"},
      {kRule, R"({"type":"regex","pattern":"a","capture_group":1e0})",
       "invalid type: floating point `1.0`, expected usize"},
      {kRule, R"(["replace","a","b",true])",
       "invalid length 3, expected struct variant Rule::Replace with 4 elements"},
      {kRule, R"(["insert","a"])",
       "invalid length 1, expected struct variant Rule::Insert with 2 elements"},
      {kRule, R"(["number"])",
       "invalid length 0, expected struct variant Rule::Number with 5 elements"},
      {kRule, R"(["date"])", "invalid length 0, expected struct variant Rule::Date with 1 element"},
      {kRule, R"(["ext_case"])",
       "invalid length 0, expected struct variant Rule::ExtCase with 1 element"},
      {kRule, R"(["regex","a"])",
       "invalid length 1, expected struct variant Rule::Regex with 2 elements"},
      {kRule, R"(["date","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {kRule, R"(["regex","a",0,1])", "invalid length 3, expected 2 elements in sequence"},
      {kImageOp, R"({"type":"resize","width":800,"keep_aspect":true,"enabled":true})",
       R"(ok {"type":"resize","width":800,"height":null,"keep_aspect":true})"},
      {kImageOp, R"(["resize",null,600,false])",
       R"(ok {"type":"resize","width":null,"height":600,"keep_aspect":false})"},
      {kImageOp, R"({"type":"convert","format":"png"})",
       R"(ok {"type":"convert","format":"png","quality":null})"},
      {kImageOp, R"({"type":"rotate","degrees":89.6})",
       R"(ok {"type":"rotate","degrees":89.5999984741211})"},
      {kImageOp, R"({"type":"strip_exif","anything":[1]})", R"(ok {"type":"strip_exif"})"},
      {kImageOp, R"({"type":"crop","x":0,"y":0,"width":0,"height":4294967295})",
       R"(ok {"type":"crop","x":0,"y":0,"width":0,"height":4294967295})"},
      {kImageOp, "null", "invalid type: null, expected internally tagged enum ImageOp"},
      {kImageOp, R"("resize")",
       "invalid type: string \"resize\", expected internally tagged enum ImageOp"},
      {kImageOp, "{}", "missing field `type`"},
      {kImageOp, "[]", "missing field `type`"},
      {kImageOp, R"({"type":"Resize"})",
       "unknown variant `Resize`, expected one of `resize`, `convert`, `compress`, `rotate`, "
       "`strip_exif`, `watermark`, `image_watermark`, `round_corner`, `border`, `crop`"},
      {kImageOp, R"({"type":0})", "invalid type: integer `0`, expected variant identifier"},
      {kImageOp, R"({"type":"resize","width":800})", "missing field `keep_aspect`"},
      {kImageOp, R"({"type":"compress","quality":256})",
       "invalid value: integer `256`, expected u8"},
      {kImageOp, R"({"type":"compress","quality":null})", "invalid type: null, expected u8"},
      {kImageOp, R"({"type":"border","width":-1,"color":"#fff"})",
       "invalid value: integer `-1`, expected u32"},
      {kImageOp, R"({"type":"round_corner","radius":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {kImageOp, R"({"type":"rotate","degrees":"90"})",
       "invalid type: string \"90\", expected f32"},
      {kImageOp, R"({"type":"resize","keep_aspect":1})",
       "invalid type: integer `1`, expected a boolean"},
      {kImageOp, R"({"type":"watermark","text":1,"font_size":2,"color":"","position":""})",
       "invalid type: integer `1`, expected a string"},
      {kImageOp, R"(["resize",null])",
       "invalid length 1, expected struct variant ImageOp::Resize with 3 elements"},
      {kImageOp, R"(["compress"])",
       "invalid length 0, expected struct variant ImageOp::Compress with 1 element"},
      {kImageOp, R"(["crop",1,2,3])",
       "invalid length 3, expected struct variant ImageOp::Crop with 4 elements"},
      {kImageOp, R"(["compress",1,2])", "invalid length 2, expected 1 element in sequence"},
      {kImageOp, R"(["border",1,"#fff",3])", "invalid length 3, expected 2 elements in sequence"},
      {kFileOp, R"({"type":"classify_move","by":"type","destination":"/d"})",
       R"(ok {"type":"classify_move","by":"type","destination":"/d"})"},
      {kFileOp, R"(["checksum","md5"])", R"(ok {"type":"checksum","algorithm":"md5"})"},
      {kFileOp, R"({"type":"modify_attributes"})",
       R"(ok {"type":"modify_attributes","created_date":null,"modified_date":null,"read_only":null,"hidden":null})"},
      {kFileOp, R"({"type":"modify_attributes","read_only":true,"extra":[1]})",
       R"(ok {"type":"modify_attributes","created_date":null,"modified_date":null,"read_only":true,"hidden":null})"},
      {kFileOp, R"(["modify_attributes",null,"2024",false,true])",
       R"(ok {"type":"modify_attributes","created_date":null,"modified_date":"2024","read_only":false,"hidden":true})"},
      {kFileOp, R"({"by":"type"})", "missing field `type`"},
      {kFileOp, R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
      {kFileOp, R"({"type":"Checksum","algorithm":"md5"})",
       "unknown variant `Checksum`, expected one of `classify_move`, `checksum`, "
       "`modify_attributes`"},
      {kFileOp, R"({"type":"classify_move","by":"type"})", "missing field `destination`"},
      {kFileOp, R"({"type":"checksum","algorithm":5})",
       "invalid type: integer `5`, expected a string"},
      {kFileOp, R"({"type":"modify_attributes","hidden":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {kFileOp, R"(["classify_move","type"])",
       "invalid length 1, expected struct variant FileOp::ClassifyMove with 2 elements"},
      {kFileOp, R"(["checksum"])",
       "invalid length 0, expected struct variant FileOp::Checksum with 1 element"},
      {kFileOp, R"(["modify_attributes",null,null,true])",
       "invalid length 3, expected struct variant FileOp::ModifyAttributes with 4 elements"},
      {kFileOp, R"("checksum")",
       "invalid type: string \"checksum\", expected internally tagged enum FileOp"},
      // A member named twice is caught by the text reader.
      {kRuleText, R"({"type":"date","type":"date","format":"a"})", "duplicate field `type`"},
      {kRuleText, R"({"type":"date","format":"a","format":"b"})", "duplicate field `format`"},
      {kImageOpText, R"({"type":"crop","type":"crop"})", "duplicate field `type`"},
      {kImageOpText, R"({"type":"crop","x":1,"x":2,"y":0,"width":1,"height":1})",
       "duplicate field `x`"},
      {kFileOpText, R"({"type":"checksum","algorithm":"md5","type":"checksum"})",
       "duplicate field `type`"},
  };
  // Each row is checked independently, so one wrong row does not hide the rest.
  for (const auto& c : cases) {
    // Many rows share an expected message, so the input labels which row failed.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.read(c.input), c.expected);
  }
}

}  // namespace
}  // namespace tolvik::json
