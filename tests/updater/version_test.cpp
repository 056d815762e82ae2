// Semantic-version order: numeric parts compared as numbers, a pre-release below its release,
// pre-release identifiers numeric below alphanumeric, build data ignored.
#include <gtest/gtest.h>

#include "updater/version.hpp"

namespace tolvik::updater {
namespace {

// Each case is checked both ways: lower below higher, and higher above lower.
struct OrderCase {
  const char* lower;
  const char* higher;
};

constexpr OrderCase kOrder[] = {
    {"1.1.2", "1.1.3"},
    {"1.1.2", "1.2.0"},
    {"1.9.9", "1.10.0"},
    {"1.1.2", "2.0.0"},
    {"1.1.2-beta", "1.1.2"},
    {"1.1.2-alpha", "1.1.2-alpha.1"},
    {"1.1.2-alpha.1", "1.1.2-alpha.beta"},
    {"1.1.2-beta.2", "1.1.2-beta.11"},
    {"1.1.2-rc.1", "1.1.2"},
    {"1.1.2", "1.1.3-rc.1"},
};

TEST(Version, OrderFollowsSemanticVersioning) {
  for (const auto& c : kOrder) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    auto a = parse_version(c.lower), b = parse_version(c.higher);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less);
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater);
  }
}

TEST(Version, BuildDataAndLeadingVDoNotChangeTheVersion) {
  auto a = parse_version("1.1.2+build.7"), b = parse_version("v1.1.2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare(*a, *parse_version("1.1.2")), std::strong_ordering::equal);
  EXPECT_EQ(compare(*b, *parse_version("1.1.2")), std::strong_ordering::equal);
}

TEST(Version, MalformedTextsAreRefused) {
  // Refused: missing or extra parts, a leading zero in a number or a numeric pre-release
  // identifier, empty pre-release or build data, an empty identifier, surrounding spaces, and a
  // part too large to hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                           "1.2.3-01", "1.2.3+", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text));
  }
}

}  // namespace
}  // namespace tolvik::updater
