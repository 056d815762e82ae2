/*
 * Parses semantic version text into a Version and orders two Versions. parse_version strips an
 * optional "v", checks and drops build data after "+", splits off pre-release identifiers after
 * the first "-", and then requires exactly three dot-separated numbers. compare orders by major,
 * minor and patch, then puts a release above its pre-releases, then compares pre-release
 * identifiers pair by pair.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tolvik::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (except "0" itself), within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // Refusing leading zeros gives each number a single spelling, which compare_identifier's length
  // test depends on; from_chars reports an error past 2^64-1, so an overlong number also gives
  // nullopt.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  // A leading, trailing or doubled dot yields an empty identifier and nullopt; with numeric_rule
  // (pre-release) an all-digit identifier must also pass number, so "01" is refused there but
  // allowed in build data.
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return std::nullopt;
    if (numeric_rule && is_digits(id) && !number(id)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // For example "10" > "9" because it is longer; at equal length a byte compare matches numeric
    // order.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers rank below alphanumeric ones, e.g. "1" < "beta".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The "+" is found first, so a "-" inside build data ("1.0.0+b-5") is not read as a pre-release;
  // build data is only validated, then dropped.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first "-" starts the pre-release, so "1.0.0-rc-1" gives the single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // A side without a pre-release ranks higher: 1.0.0-rc.1 < 1.0.0, since false <=> true is less;
  // two releases compare equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With a shared prefix, more identifiers rank higher: "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tolvik::updater
