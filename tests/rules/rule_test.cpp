// The rule chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.hpp"
#include "rules/date_format.hpp"
#include "rules/rule.hpp"

namespace tolvik::rules {
namespace {

// Each helper builds one Rule alternative with its fields in declaration order; replace defaults
// to a literal, case-sensitive find.
Rule replace(std::string find, std::string with, bool regex = false, bool ignore_case = false) {
  return Replace{std::move(find), std::move(with), regex, ignore_case};
}
Rule number(std::uint32_t start, std::uint32_t step, std::uint32_t digits, std::string prefix = "",
            std::string suffix = "") {
  return Number{start, step, digits, std::move(prefix), std::move(suffix)};
}
Rule ext(std::string mode) { return ExtCase{std::move(mode)}; }

struct ChainCase {
  const char* label;
  const char* name;
  std::vector<Rule> rules;
  std::uint64_t index;
  const char* expected;  // "!" + error text for a failure
};

// Flattens a result into one string so each case compares with a single EXPECT_EQ, whether
// apply_rules succeeded or failed.
std::string outcome(const std::string& name, const std::vector<Rule>& rules, std::uint64_t index) {
  auto r = apply_rules(name, rules, index);
  return r ? *r : "!" + r.error();
}

// Rules act on the stem, the text before the last dot, and the extension is put back afterwards.
// ".profile" is all stem, and a trailing dot leaves no extension. Only the first ExtCase counts,
// and an unknown mode changes nothing.
TEST(RuleChain, AppliesRulesToTheStemAndReattachesTheExtension) {
  // Both Number rules write the first one's n: with index 2 that is 1 + 2 × 1 = 3, written as 003
  // and then as 03, so the second rule's start and step go unused. n is kept to 32 bits:
  // 4294967295 + 1 wraps to 0, and index 4294967297 (2^32 + 1) acts as 1. A value wider than
  // digits is never cut.
  const ChainCase cases[] = {
      {"no rules drop a trailing dot", "notes.", {}, 0, "notes"},
      {"no rules", "a.b.c", {}, 0, "a.b.c"},
      {"lower", "photo.JPG", {ext("lower")}, 0, "photo.jpg"},
      {"capitalize", "x.tXT", {ext("capitalize")}, 0, "x.Txt"},
      {"unknown mode", "x.JPG", {ext("title")}, 0, "x.JPG"},
      {"sharp s", "x.straße", {ext("upper")}, 0, "x.STRASSE"},
      {"final sigma", "x.ΟΔΟΣ", {ext("lower")}, 0, "x.οδος"},
      {"first ext_case wins", "x.Ab", {ext("upper"), ext("lower")}, 0, "x.AB"},
      {"dot file is all stem", ".profile", {number(1, 1, 3)}, 0, ".profile001"},
      {"two numbers share n",
       "a.jpg",
       {number(1, 1, 3, "", "_"), number(100, 10, 2)},
       2,
       "a003_03.jpg"},
      {"number never cut", "a", {number(1234, 0, 2)}, 0, "a1234"},
      {"number wraps", "a", {number(4294967295u, 1, 3)}, 1, "a000"},
      {"number wraps index", "a", {number(0, 1, 0)}, 4294967297ull, "a1"},
      {"prefix and suffix", "a", {number(7, 0, 0, "(", ")")}, 0, "a(7)"},
      {"empty find", "ab.txt", {replace("", "-")}, 0, "-a-b-.txt"},
      {"empty find on multi-byte", "天地", {replace("", "|")}, 0, "|天|地|"},
      {"literal ignores ignore_case", "abA", {replace("A", "x", false, true)}, 0, "abx"},
      {"regex replacement is literal",
       "banana",
       {replace("a", "$1\\0", true)},
       0,
       "b$1\\0n$1\\0n$1\\0"},
      {"regex ignore case", "Aa", {replace("A", "x", true, true)}, 0, "xx"},
      {"regex empty matches", "abc", {replace("b*", "-", true)}, 0, "-a-c-"},
      {"bad regex", "a", {replace("(", "x", true)}, 0, "!missing ): ("},
      {"insert front", "ab", {Insert{"X", 0}}, 0, "Xab"},
      {"insert far end", "ab.txt", {Insert{"X", 100}}, 0, "abX.txt"},
      {"insert splits a character", "天", {Insert{"X", 1}}, 0, "!插入位置位于多字节字符内部"},
      {"insert at character boundary", "天地", {Insert{"X", 3}}, 0, "天X地"},
      {"digits limit", "a", {number(1, 1, 65536)}, 0, "!编号位数超过上限 65535"},
      {"regex group", "IMG_2024_x.txt", {Regex{R"((\d{4}))", 1}}, 0, "2024.txt"},
      {"regex group 0", "IMG_2024_x.txt", {Regex{R"(\d+)", 0}}, 0, "2024.txt"},
      {"regex missing group", "IMG_2024_x.txt", {Regex{R"((\d{4}))", 2}}, 0, "!正则捕获组未匹配"},
      {"regex group not in match", "ab", {Regex{"(x)?a", 1}}, 0, "!正则捕获组未匹配"},
      {"regex no match", "IMG_2024_x.txt", {Regex{R"((\d{5}))", 1}}, 0, "!正则未匹配"},
      {"regex compile error", "a", {Regex{"(", 1}}, 0, "!missing ): ("},
      {"first failure stops", "a", {Regex{"x", 0}, Regex{"(", 0}}, 0, "!正则未匹配"},
      {"empty date format", "x.jpg", {Date{""}}, 0, ".jpg"},
      {"unknown component stays literal", "x.jpg", {Date{"[foo]"}}, 0, "[foo].jpg"},
      {"number after date kept", "x", {Date{"[foo]"}, number(1, 1, 1)}, 0, "[foo]1"},
      {"date replaces number", "x", {number(1, 1, 1), Date{"[foo]"}}, 0, "[foo]"},
  };
  // An empty find inserts the replacement at both ends and between characters, not bytes. A
  // literal find ignores ignore_case, and regex replacement text is copied as it stands. Insert
  // counts bytes in the stem: it clamps past the end and fails inside a multi-byte character. A
  // Regex rule keeps one group of the first match as the stem. A Date rule replaces the whole
  // stem, so a later Number appends to it while an earlier one is lost.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(outcome(c.name, c.rules, c.index), c.expected);
  }
}

// Chained empty-find replacements once multiplied the name's length until memory ran out.
TEST(RuleChain, AStemPastTheLengthLimitFailsThatFile) {
  // The expected text names 131072 bytes, and only the stem counts toward that limit. "ab" plus
  // kMaxNameBytes - 2 inserted bytes is exactly the limit and passes with ".txt" added; one byte
  // more fails.
  const std::string wide(1000, 'w');
  const std::string too_long = "!新文件名超过长度上限 131072 字节";
  struct LimitCase {
    const char* label;
    std::vector<Rule> rules;
    std::size_t ok_size;  // 0: fails with the limit's text
  };
  // Three 1000-byte empty-find replacements grow "ab" to 3 × 1000 + 2 = 3002 bytes on the first
  // pass, then past the limit on the second. The largest number is "ab(" plus kMaxDigits digits
  // and ")" before ".txt"; 70000 inserted bytes leave too little room for it. The stray "]" makes
  // the Date description invalid, so its own text of kMaxNameBytes + 1 bytes becomes the stem and
  // fails.
  const LimitCase cases[] = {
      {"empty finds", {replace("", wide), replace("", wide), replace("", wide)}, 0},
      {"empty regex matches",
       {replace("", wide, true), replace("x*", wide, true), replace("", wide, true)},
       0},
      {"literal finds", {replace("", "aa"), replace("a", wide), replace("w", wide)}, 0},
      {"insert up to the limit",
       {Insert{std::string(kMaxNameBytes - 2, 'i'), 1}},
       kMaxNameBytes + 4},
      {"insert past the limit", {Insert{std::string(kMaxNameBytes - 1, 'i'), 1}}, 0},
      {"the largest number", {number(1, 1, kMaxDigits, "(", ")")}, 2 + kMaxDigits + 2 + 4},
      {"number past the limit", {Insert{std::string(70000, 'i'), 0}, number(1, 1, kMaxDigits)}, 0},
      {"date fallback past the limit", {Date{"]" + std::string(kMaxNameBytes, 'd')}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = outcome("ab.txt", c.rules, 0);
    if (c.ok_size == 0) {
      EXPECT_EQ(out, too_long);
    } else {
      EXPECT_EQ(out.size(), c.ok_size);
    }
  }
}

TEST(RuleChain, DateRuleWritesTheCurrentUtcDate) {
  // The date is read on both sides of the rule, so the check still holds when the UTC day changes
  // during the call.
  auto before = format_date("YYYY-MM-DD", now_utc());
  auto name = apply_rules("IMG_1.jpg", {Date{"YYYY-MM-DD"}}, 0);
  auto after = format_date("YYYY-MM-DD", now_utc());
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(*name == before + ".jpg" || *name == after + ".jpg") << *name;
}

TEST(RuleChain, CompiledOnceGivesTheSameResultsForEveryFile) {
  // Compiled once, the chain turns "a1b2.txt" at index 2 into "a#b#", appends 10 + 2 × 5 = 20 as
  // 020, then upper-cases the extension.
  std::vector<Rule> rules{replace("(\\d)", "#", true), number(10, 5, 3), ext("upper")};
  RuleChain chain(rules);
  for (std::uint64_t i = 0; i < 5; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    EXPECT_EQ(chain.apply(name, i), apply_rules(name, rules, i));
  }
  EXPECT_EQ(*chain.apply("a1b2.txt", 2), "a#b#020.TXT");
}

TEST(RuleChain, OneBufferAcrossABatchGivesEachNamesOwnResult) {
  const std::vector<std::vector<Rule>> chains = {
      {replace("", "-"), ext("upper")},
      {Regex{"(\\d+)", 1}, ext("capitalize")},
      {replace("a+", "", true), Insert{"xy", 1}, ext("lower")},
  };
  const std::vector<std::string> names = {"a-much-longer-name-than-the-others.tXt",
                                          "ab.ÄSS",
                                          "7.straße",
                                          "",
                                          "aaa",
                                          "n.ΣΑΣ",
                                          "IMG_0001.JPG",
                                          "x.é"};
  for (const auto& rules : chains) {
    RuleChain chain(rules);
    // One buffer is reused for the whole batch, from the longest name down to an empty one, so a
    // result must not keep text left over from the previous name. Names without digits make the
    // Regex chain fail, and then the errors must match instead.
    std::string buffer;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      auto got = chain.apply_into(names[i], i, buffer);
      auto want = apply_rules(names[i], rules, i);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_EQ(buffer, *want);
      } else {
        EXPECT_EQ(got.error(), want.error());
      }
    }
  }
}

}  // namespace
}  // namespace tolvik::rules
