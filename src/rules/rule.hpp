// The rename rule as the page sends it, and the rule chain that turns one file name into its
// new name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace tolvik::rules {

struct Replace {
  std::string find;
  std::string replace;
  bool use_regex = false;
  bool ignore_case = false;
};
constexpr auto tolvik_record(json::Tag<Replace>) {
  return json::record("Replace", json::field("find", &Replace::find),
                      json::field("replace", &Replace::replace),
                      json::field("use_regex", &Replace::use_regex),
                      json::field("ignore_case", &Replace::ignore_case))
      .tagged_as("replace");
}

struct Insert {
  std::string text;
  std::uint64_t position = 0;
};
constexpr auto tolvik_record(json::Tag<Insert>) {
  return json::record("Insert", json::field("text", &Insert::text),
                      json::field("position", &Insert::position))
      .tagged_as("insert");
}

struct Number {
  std::uint32_t start = 0;
  std::uint32_t step = 0;
  std::uint32_t digits = 0;
  std::string prefix;
  std::string suffix;
};
constexpr auto tolvik_record(json::Tag<Number>) {
  return json::record("Number", json::field("start", &Number::start),
                      json::field("step", &Number::step), json::field("digits", &Number::digits),
                      json::field("prefix", &Number::prefix),
                      json::field("suffix", &Number::suffix))
      .tagged_as("number");
}

struct Date {
  std::string format;
};
constexpr auto tolvik_record(json::Tag<Date>) {
  return json::record("Date", json::field("format", &Date::format)).tagged_as("date");
}

struct ExtCase {
  std::string mode;
};
constexpr auto tolvik_record(json::Tag<ExtCase>) {
  return json::record("ExtCase", json::field("mode", &ExtCase::mode)).tagged_as("ext_case");
}

struct Regex {
  std::string pattern;
  std::uint64_t capture_group = 0;
};
constexpr auto tolvik_record(json::Tag<Regex>) {
  return json::record("Regex", json::field("pattern", &Regex::pattern),
                      json::field("capture_group", &Regex::capture_group))
      .tagged_as("regex");
}

using Rule = std::variant<Replace, Insert, Number, Date, ExtCase, Regex>;
constexpr auto tolvik_tagged(json::Tag<Rule>) { return json::tagged<Rule>("Rule", "type", true); }

// The largest "digits" a Number rule honours.
inline constexpr std::uint32_t kMaxDigits = 65535;

// The longest stem a rule may produce, in bytes: far above any file system's name limit, yet
// room for a Number rule's largest "digits"; a rule that would pass it fails for that file.
inline constexpr std::size_t kMaxNameBytes = 128 * 1024;

// A rule list made ready for a whole batch: regular expressions are compiled once here, not
// once per file; the results are those of compiling them for every file.
class RuleChain {
 public:
  explicit RuleChain(const std::vector<Rule>& rules);
  ~RuleChain();
  RuleChain(RuleChain&&) noexcept;
  RuleChain& operator=(RuleChain&&) noexcept;

  // The new name of `name` (the file name without its folder) at position `index` of the
  // batch, or the error text of the first rule that fails.
  [[nodiscard]] std::expected<std::string, std::string> apply(std::string_view name,
                                                              std::uint64_t index) const;

  // The same into `out`, whose buffer is reused: a batch allocates nothing per name once its
  // buffers have grown. The error text lives as long as the chain.
  [[nodiscard]] std::expected<void, std::string_view> apply_into(std::string_view name,
                                                                 std::uint64_t index,
                                                                 std::string& out) const;

 private:
  struct Impl;
  struct Steps;
  std::unique_ptr<Impl> impl_;
};

// One file through the chain; compiles the rules for this call alone.
[[nodiscard]] std::expected<std::string, std::string> apply_rules(std::string_view name,
                                                                  const std::vector<Rule>& rules,
                                                                  std::uint64_t index);

}  // namespace tolvik::rules
