// apply_rules with any rule list and any name. Input: the file name, a line break, then the
// rules as the page sends them (JSON). A chain compiled once for the batch must give what
// compiling it for the one file gives (unless a Date rule reads the clock between the two).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "rules/rule.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  std::string_view name = input.substr(0, newline);
  auto rules = json::from_text<std::vector<rules::Rule>>(input.substr(newline + 1));
  if (!rules) return 0;
  const std::uint64_t index = size % 7;
  auto once = rules::apply_rules(name, *rules, index);
  rules::RuleChain chain(*rules);
  auto batch = chain.apply(name, index);
  bool reads_clock = false;
  for (const auto& r : *rules) reads_clock = reads_clock || std::holds_alternative<rules::Date>(r);
  if (!reads_clock && once != batch) std::abort();
  return 0;
}
