// The writers' exact bytes.
#include <gtest/gtest.h>

#include "json/json.hpp"

namespace tolvik::json {
namespace {

TEST(Writer, CompactAndPrettyForms) {
  auto v = *parse(R"({"b":[1,{"z":true,"a":null}],"a":{},"e":[],"s":"中\"\\\u0001\t"})");
  EXPECT_EQ(dump(v), R"({"a":{},"b":[1,{"a":null,"z":true}],"e":[],"s":"中\"\\\u0001\t"})");
  // The pretty form indents by two spaces per level, and empty containers stay on one line as {}
  // and [].
  EXPECT_EQ(dump(v, true),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"z\": true\n"
            "    }\n"
            "  ],\n"
            "  \"e\": [],\n"
            "  \"s\": \"中\\\"\\\\\\u0001\\t\"\n"
            "}");
}

TEST(Writer, StartsAtAGivenLevel) {
  auto v = *parse(R"({"k":[1]})");
  // Starting at level 1 adds two spaces to every line after the first: the member sits at four and
  // the closing brace at two.
  EXPECT_EQ(dump(v, true, 1), "{\n    \"k\": [\n      1\n    ]\n  }");
}

TEST(Writer, EscapesOnlyWhatJsonNeeds) {
  std::string out;
  write_string(out, std::string("\b\f\n\r\t\x1f\x7f/<>é", 12));
  EXPECT_EQ(out, "\"\\b\\f\\n\\r\\t\\u001f\x7f/<>é\"");
}

}  // namespace
}  // namespace tolvik::json
