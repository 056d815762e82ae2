// The replacement policy for text that is not valid UTF-8 (display paths, tool output): one
// U+FFFD per maximal ill-formed subsequence, everything valid kept byte for byte.
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "text/utf8.hpp"

namespace tolvik::text {
namespace {

TEST(Utf8, ReplacementPerMaximalInvalidSubsequence) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view out;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"valid", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"sv,
       "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"sv},
      {"nul kept", "a\0b"sv, "a\0b"sv},
      {"lone byte", "caf\xE9.jpg"sv, "caf\xEF\xBF\xBD.jpg"sv},
      {"two lead bytes", "\xFF\xFE"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"truncated three-byte",
       "\xE2\x82"
       "A"sv,
       "\xEF\xBF\xBD"
       "A"sv},
      {"truncated four-byte then valid", "\xF0\x9F\x98\xF0\x9F\x98\x80"sv,
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"sv},
      {"truncated at the end", "x\xF0\x9F"sv, "x\xEF\xBF\xBD"sv},
      {"continuation run", "\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"overlong two-byte", "\xC0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"overlong three-byte", "\xE0\x80\xAF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"surrogate", "\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"past U+10FFFF", "\xF4\x90\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"largest code point", "\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"sv},
      // Runs of eight ASCII bytes are checked as one word: a bad byte right after one, and a
      // character across a word's end.
      {"bad byte after eight ASCII", "abcdefgh\xFFijklmnop"sv, "abcdefgh\xEF\xBF\xBDijklmnop"sv},
      {"character across a word", "abcdefg\xC3\xA9hijklmno\xE9"sv,
       "abcdefg\xC3\xA9hijklmno\xEF\xBF\xBD"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_valid_utf8(c.in), c.out);
    EXPECT_EQ(platform::to_display(std::string(c.in)), c.out);
    EXPECT_EQ(is_utf8(c.in), c.in == c.out);
    EXPECT_TRUE(is_utf8(to_valid_utf8(c.in)));
  }
}

}  // namespace
}  // namespace tolvik::text
