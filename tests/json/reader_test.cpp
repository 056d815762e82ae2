// The typed reader over both forms: parsed values (no positions) and text (positions).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "json/outcome.hpp"

namespace sample {

// Fields in the order the record lists them. limit is optional, so a missing member reads as empty
// and is written back as null.
struct Sample {
  std::string name;
  bool on = false;
  std::uint32_t count = 0;
  std::optional<std::uint32_t> limit;
};
// Found through the Tag argument. The field order sets both the positions of the array form and
// the member order written back.
constexpr auto tolvik_record(tolvik::json::Tag<Sample>) {
  using namespace tolvik::json;
  return record("Sample", field("name", &Sample::name), field("on", &Sample::on),
                field("count", &Sample::count), field("limit", &Sample::limit));
}

// items keeps each element as an opaque Value, and part is read as a nested Sample.
struct Doc {
  std::string id;
  std::vector<tolvik::json::Value> items;
  Sample part;
};
constexpr auto tolvik_record(tolvik::json::Tag<Doc>) {
  using namespace tolvik::json;
  return record("Doc", field("id", &Doc::id), field("items", &Doc::items),
                field("part", &Doc::part));
}

struct Move {
  std::string to;
  std::uint64_t steps = 0;
};
constexpr auto tolvik_record(tolvik::json::Tag<Move>) {
  using namespace tolvik::json;
  // tagged_as gives the text a Step's type member must hold to pick this record.
  return record("Move", field("to", &Move::to), field("steps", &Move::steps)).tagged_as("move");
}
struct Stop {};
constexpr auto tolvik_record(tolvik::json::Tag<Stop>) {
  // A record with no fields; any members beside the tag are ignored.
  return tolvik::json::record("Stop").tagged_as("stop");
}
struct Say {
  std::string text;
};
constexpr auto tolvik_record(tolvik::json::Tag<Say>) {
  using namespace tolvik::json;
  return record("Say", field("text", &Say::text)).tagged_as("say");
}

using Step = std::variant<Move, Stop, Say>;
constexpr auto tolvik_tagged(tolvik::json::Tag<Step>) {
  // Step is picked by its member named type. The order of the alternatives in the variant also
  // sets the index form, where 0 picks Move.
  return tolvik::json::tagged<Step>("Step", "type", true);
}

}  // namespace sample

namespace tolvik::json {
namespace {

using testing::text_outcome;
using testing::value_outcome;

// An input text and the exact outcome string expected for it.
struct Case {
  const char* input;
  const char* expected;
};

TEST(RecordReader, ParsedValueMessages) {
  // Messages on parsed values carry no position. The array form fills fields by position, a
  // missing limit comes back null, and unknown members are ignored. count takes the full u32
  // range: 4294967295 passes and 4294967296 fails. 1e3 is a floating point number, shown as
  // 1000.0. An array that is too short names the four fields; one that is too long is refused by
  // its length alone.
  const Case cases[] = {
      {R"({"name":"a","on":true,"count":3})",
       R"(ok {"name":"a","on":true,"count":3,"limit":null})"},
      {R"(["a",false,0,7])", R"(ok {"name":"a","on":false,"count":0,"limit":7})"},
      {R"({"on":true,"count":3})", "missing field `name`"},
      {R"({"name":"a","on":true,"count":3,"other":[1,{}]})",
       R"(ok {"name":"a","on":true,"count":3,"limit":null})"},
      {R"({"name":5,"on":true,"count":3})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","on":null,"count":3})", "invalid type: null, expected a boolean"},
      {R"({"name":"a","on":true,"count":4294967295})",
       R"(ok {"name":"a","on":true,"count":4294967295,"limit":null})"},
      {R"({"name":"a","on":true,"count":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","on":true,"count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","on":true,"count":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"name":"a","on":true,"count":1e3})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"name":"a","on":true,"count":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"name":"a\"b\\","on":1,"count":3})", "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"a","on":true,"count":[]})", "invalid type: sequence, expected u32"},
      {R"({"name":"a","on":true,"count":{}})", "invalid type: map, expected u32"},
      {R"(["a",true])", "invalid length 2, expected struct Sample with 4 elements"},
      {R"(["a",true,1,null,5])", "invalid length 5, expected fewer elements in array"},
      {R"("x\ny")", "invalid type: string \"x\\ny\", expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
      {"true", "invalid type: boolean `true`, expected struct Sample"},
  };
  // SCOPED_TRACE makes each failure show its input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_outcome<sample::Sample>(c.input), c.expected);
  }
}

TEST(RecordReader, TextMessagesCarryPositions) {
  // Columns count characters on the line. In the duplicate case, {"name":"a","name" is 18
  // characters, ending at the second key. In the trailing case the x sits at column 34, after 32
  // characters of object and a space. A leading byte order mark is refused, and empty text reports
  // column 0. A five-element array is refused at its fifth element, column 18, as trailing
  // characters rather than by length.
  const Case cases[] = {
      {R"({"name":"a","on":true,"count":3})",
       R"(ok {"name":"a","on":true,"count":3,"limit":null})"},
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"name":"a","name":"b","on":true,"count":3})",
       "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","on":true,"count":3} x)", "trailing characters at line 1 column 34"},
      {R"({"name":"a","on":true,"count":3,})", "trailing comma at line 1 column 33"},
      {R"(["a",true,1,null,5])", "trailing characters at line 1 column 18"},
      {R"(["a",true,1,null,])", "trailing comma at line 1 column 18"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5"},
      {"{\n  \"name\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
      {R"({"name":"a","on":true,"count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a" "on":true})", "expected `,` or `}` at line 1 column 13"},
      {R"({name:1})", "key must be a string at line 1 column 2"},
      {R"({"name":"a\q"})", "invalid escape at line 1 column 12"},
      {R"({"name":tru})", "expected ident at line 1 column 12"},
      {R"({"name":"a","on":true,"count":01})", "invalid number at line 1 column 32"},
      {R"({"x":[1 2],"name":"a"})", "expected `,` or `]` at line 1 column 9"},
      {"{\"name\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
      {R"({"x":1e999})", "number out of range at line 1 column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_outcome<sample::Sample>(c.input), c.expected);
  }
}

TEST(RecordReader, ASkippedMemberIsRefusedWithTheParsersMessage) {
  // A member no field reads is still parsed in full, so an error inside it fails the whole text.
  const Case cases[] = {
      {R"({"x":[1,],"name":"a"})", "trailing comma at line 1 column 9"},
      {R"({"x":{"a":1,},"name":"a"})", "trailing comma at line 1 column 13"},
      {R"({"x":{"a":1,)", "EOF while parsing a value at line 1 column 12"},
      {R"({"x":{"a":1 "b"},"name":"a"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":[{"a"}],"name":"a"})", "expected `:` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_outcome<sample::Sample>(c.input), c.expected);
    // The parsed-value path fails while parsing, so it gives the same message behind the parse:
    // prefix.
    EXPECT_EQ(value_outcome<sample::Sample>(c.input), std::string("parse: ") + c.expected);
  }
}

TEST(RecordReader, NestedRecordsAndOpaqueValues) {
  // Opaque objects are written back with keys sorted, so b comes after a, while records keep their
  // field order. part given as an array comes back as an object.
  EXPECT_EQ(
      text_outcome<sample::Doc>(
          R"({"id":"r","items":[{"b":1,"a":[1.5,-2,null]},"s"],"part":["n",true,2,null]})"),
      R"(ok {"id":"r","items":[{"a":[1.5,-2,null],"b":1},"s"],"part":{"name":"n","on":true,"count":2,"limit":null}})");
  // Column 22 is the end of the null after "items".
  EXPECT_EQ(text_outcome<sample::Doc>(R"({"id":"r","items":null,"part":{}})"),
            "invalid type: null, expected a sequence at line 1 column 22");
  // Column 40 is the brace that closes part, where its missing fields are found.
  EXPECT_EQ(text_outcome<sample::Doc>(R"({"id":"r","items":[],"part":{"name":"n"}})"),
            "missing field `on` at line 1 column 40");
  // A member named twice inside an opaque value keeps its last value.
  EXPECT_EQ(
      text_outcome<sample::Doc>(R"({"id":"r","items":[{"k":1,"k":2}],"part":["n",true,2,null]})"),
      R"(ok {"id":"r","items":[{"k":2}],"part":{"name":"n","on":true,"count":2,"limit":null}})");
}

TEST(RecordReader, NestingIsLimitedTo127Levels) {
  // nested(depth) puts depth - 1 arrays inside items, so with the outer object the text nests
  // depth levels.
  auto nested = [](int depth) {
    return R"({"id":"r","items":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           R"(,"part":["n",true,2,null]})";
  };
  EXPECT_TRUE(from_text<sample::Doc>(nested(127)).has_value());
  // The prefix {"id":"r","items": is 18 characters, so the 127th bracket, which opens level 128,
  // sits at column 18 + 127 = 145.
  EXPECT_EQ(text_outcome<sample::Doc>(nested(128)),
            "recursion limit exceeded at line 1 column 145");
  // Deep input never exhausts the stack.
  EXPECT_FALSE(parse(std::string(100000, '[')).has_value());
  // Inside a member no field reads, 5000 levels are still accepted.
  EXPECT_TRUE(from_text<sample::Sample>(R"({"x":)" + std::string(5000, '[') +
                                        std::string(5000, ']') +
                                        R"(,"name":"a","on":true,"count":1})")
                  .has_value());
}

TEST(TaggedReader, ObjectArrayAndIndexForms) {
  // The tag may stand anywhere in the object, and unknown members such as enabled are ignored. The
  // array form puts the tag first, and an integer tag picks by index, 0 to 2 here. Tags must match
  // exactly, so Move is unknown. steps is u64, yet its message names usize. Array lengths count
  // the elements after the tag: ["move","x"] has one of Move's two fields.
  const Case cases[] = {
      {R"({"type":"move","to":"x","steps":2})", R"(ok {"type":"move","to":"x","steps":2})"},
      {R"({"steps":2,"to":"x","type":"move","enabled":false})",
       R"(ok {"type":"move","to":"x","steps":2})"},
      {R"(["move","x",2])", R"(ok {"type":"move","to":"x","steps":2})"},
      {R"({"type":0,"to":"x","steps":2})", R"(ok {"type":"move","to":"x","steps":2})"},
      {R"({"type":"stop","anything":1})", R"(ok {"type":"stop"})"},
      {R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":"Move"})", "unknown variant `Move`, expected one of `move`, `stop`, `say`"},
      {R"({"to":"x"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"("move")", "invalid type: string \"move\", expected internally tagged enum Step"},
      {"7", "invalid type: integer `7`, expected internally tagged enum Step"},
      {R"({"type":"move","to":"x"})", "missing field `steps`"},
      {R"({"type":"move","to":"x","steps":1.0})",
       "invalid type: floating point `1.0`, expected usize"},
      {R"(["move","x"])", "invalid length 1, expected struct variant Step::Move with 2 elements"},
      {R"(["say"])", "invalid length 0, expected struct variant Step::Say with 1 element"},
      {R"(["move","x",1,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["say","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["stop",1])", "invalid length 1, expected 0 elements in sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_outcome<sample::Step>(c.input), c.expected);
  }
}

TEST(TaggedReader, TextFormCatchesATagNamedTwice) {
  EXPECT_EQ(text_outcome<sample::Step>(R"({"type":"say","text":"a"})"),
            R"(ok {"type":"say","text":"a"})");
  // The text reader sees both type members and refuses the second; only the message is checked,
  // not the position.
  auto r = from_text<sample::Step>(R"({"type":"say","type":"stop"})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "duplicate field `type`");
}

TEST(PairReader, ChecksInTheDispatcherOrder) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // Length is checked before the element types, so ["a","b","c"] fails on length. A short entry
  // fails on tuple size, while a bare string entry or a map fails on type.
  const Case cases[] = {
      {R"([["/a/b.txt","b.txt"]])", R"(ok [["/a/b.txt","b.txt"]])"},
      {"[]", "ok []"},
      {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
      {R"([["a"]])", "invalid length 1, expected a tuple of size 2"},
      {"[[]]", "invalid length 0, expected a tuple of size 2"},
      {R"([[5]])", "invalid type: integer `5`, expected a string"},
      {R"([["a",5]])", "invalid type: integer `5`, expected a string"},
      {R"(["a"])", "invalid type: string \"a\", expected a tuple of size 2"},
      {R"({"a":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_outcome<P>(c.input), c.expected);
  }
}

TEST(ValueParser, NumbersKeepTheirKind) {
  // Integers within u64 or i64 range stay integers. One past the u64 maximum becomes a double,
  // written in shortest form. -0 becomes the float -0.0, 1e-400 underflows to 0.0, and a surrogate
  // pair escape decodes to one code point.
  const Case cases[] = {
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0", "-0.0"},
      {"1.0", "1.0"},
      {"1e20", "1e20"},
      {"1.5e-7", "1.5e-7"},
      {"0.0001", "0.0001"},
      {"123456.789", "123456.789"},
      {"1e-400", "0.0"},
      {R"("\u4e2d\ud83d\ude00")", "\"中😀\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    ASSERT_TRUE(v.has_value()) << v.error().text();
    EXPECT_EQ(dump(*v), c.expected);
  }
}

TEST(ValueParser, RejectsMalformedTextWithAMessage) {
  const Case cases[] = {
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1] [", "trailing characters at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\n\n  ]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.expected);
  }
}

TEST(ValueParser, RefusesInvalidUtf8InsideStrings) {
  // Stray bytes are refused, and so are overlong forms, encoded surrogates and cut-short
  // sequences, in keys as well as values.
  const Case cases[] = {
      {"\"a\xff\"", "invalid unicode code point at line 1 column 2"},
      {"[\"ok\",\"\xc0\xaf\"]", "invalid unicode code point at line 1 column 7"},  // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 1"},       // surrogate
      {"\"\xe4\xb8\"", "invalid unicode code point at line 1 column 1"},           // cut short
      {"{\"k\x80\":1}", "invalid unicode code point at line 1 column 3"},          // in a key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.expected);
  }
  // A member that no field asks for is checked as well, and valid text of every length passes.
  EXPECT_EQ(text_outcome<sample::Sample>(
                "{\"name\":\"a\",\"on\":true,\"count\":3,\"other\":[\"\xf0\x9f\x98\"]}"),
            "invalid unicode code point at line 1 column 42");
  // One valid sequence each of one, two, three and four bytes.
  auto ok = parse("\"\x41\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->get<std::string>(), "A\u00e9\u4e2d\U0001F600");
}

TEST(Utf8, ValidatesSequences) {
  // is_utf8 refuses the same kinds of sequence as the parser.
  EXPECT_TRUE(is_utf8("abc 中文 😀"));
  EXPECT_FALSE(is_utf8("\xff"));
  EXPECT_FALSE(is_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_utf8("\xe4\xb8"));      // cut short
}

}  // namespace
}  // namespace tolvik::json
