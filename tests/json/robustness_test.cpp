// Mutated and truncated inputs: the reader answers every one with a value or a message.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace robust {

// The defaulted == lets expect_same_reading compare the two read results member by member,
// including whether limit is empty.
struct Inner {
  std::string name;
  std::optional<std::uint32_t> limit;
  bool operator==(const Inner&) const = default;
};
constexpr auto tolvik_record(tolvik::json::Tag<Inner>) {
  using namespace tolvik::json;
  return record("Inner", field("name", &Inner::name), field("limit", &Inner::limit));
}
struct Outer {
  std::string id;
  // items holds untyped Values, so mutations inside numbers, escapes and nested objects reach the
  // general parser as well as the typed fields.
  std::vector<tolvik::json::Value> items;
  std::vector<Inner> inner;
  bool flag = false;
  float ratio = 0;
  bool operator==(const Outer&) const = default;
};
constexpr auto tolvik_record(tolvik::json::Tag<Outer>) {
  using namespace tolvik::json;
  return record("Outer", field("id", &Outer::id), field("items", &Outer::items),
                field("inner", &Outer::inner), field("flag", &Outer::flag),
                field("ratio", &Outer::ratio));
}

}  // namespace robust

namespace tolvik::json {
namespace {

// Reading straight from the text and parsing first, then reading the value, are two roads to
// one answer: the same record, or a failure on both.
void expect_same_reading(const std::string& text) {
  // Only agreement between the two roads is required: a mutated text may succeed or fail, but a
  // direct failure must carry a message and a nonzero line.
  auto direct = from_text<robust::Outer>(text);
  if (!direct) {
    EXPECT_FALSE(direct.error().message.empty()) << text;
    EXPECT_NE(direct.error().line, 0u) << "text errors carry a position: " << text;
  }
  auto v = parse(text);
  // A parse failure is wrapped in the same expected type, so a text that never parses counts as a
  // failure on the value road.
  auto through_value =
      v ? from_value<robust::Outer>(*v) : decltype(direct)(std::unexpected(v.error()));
  // ASSERT ends this call on a mismatch, so the comparison below never dereferences a failed
  // result; the two messages may differ.
  ASSERT_EQ(direct.has_value(), through_value.has_value())
      << text << "\n text: " << (direct ? "" : direct.error().message)
      << "\n value: " << (through_value ? "" : through_value.error().message);
  if (direct) {
    EXPECT_EQ(*direct, *through_value) << text;
  }
}

TEST(ReaderRobustness, MutatedInputsReadTheSameFromTextAndFromTheParsedValue) {
  const std::vector<std::string> seeds = {
      R"({"id":"a","items":[1,-2,3.5e3,"x\u00e9\n",null,true,{"k":[{}]}],"inner":[{"name":"n","limit":7},["m",null]],"flag":false,"ratio":0.5})",
      R"(["a",[],[],true,1])",
  };
  // Structural characters, escapes, the letters of the literals, number characters, a control byte
  // and a high byte make up the pool for replacements and insertions.
  const std::string alphabet = "{}[],:\"\\ntfue0123456789-+.E \x01\xff";
  // The fixed seed makes the same mutations on every run, so a failing text can be reproduced.
  std::mt19937 rng(12345);
  for (const auto& seed : seeds) {
    // cut runs up to the full size, so both the empty text and the whole seed are read.
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      expect_same_reading(seed.substr(0, cut));
    }
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      // Each round makes 1 to 4 edits to a fresh copy of the seed.
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        // pos may equal the size so that insertion can append; replacement and erasure skip that
        // position.
        std::size_t pos = rng() % (text.size() + 1);
        char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0:
            if (pos < text.size()) text[pos] = c;
            break;
          case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), c);
            break;
          default:
            if (pos < text.size()) text.erase(pos, 1);
        }
      }
      expect_same_reading(text);
    }
  }
}

}  // namespace
}  // namespace tolvik::json
