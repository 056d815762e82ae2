/*
 * Parses log directive text into a Filter and answers, per event, whether its level and target
 * pass. Directives are de-duplicated by target and ordered longest target first, so enabled()
 * takes the first prefix match.
 */
#include "diagnostics/filter.hpp"
#include "text/names.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace tolvik::diagnostics {

namespace {

// Trims spaces, tabs and line breaks from both ends; an all-blank piece becomes empty and is
// skipped.
std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A level name in any letter case, or "off"; false when it is neither.
bool read_level(std::string_view text, std::optional<Level>& out) {
  const std::string lower = text::ascii_lower(text);
  struct Name {
    std::string_view name;
    std::optional<Level> level;
  };
  static constexpr Name names[] = {{"error", Level::Error}, {"warn", Level::Warn},
                                   {"info", Level::Info},   {"debug", Level::Debug},
                                   {"trace", Level::Trace}, {"off", std::nullopt}};
  for (const auto& n : names) {
    if (lower == n.name) {
      out = n.level;
      return true;
    }
  }
  return false;
}

bool valid_target(std::string_view t) {
  return !t.empty() && std::none_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isspace(c) || c == '=' || c == ',';
  });
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "TRACE";
}

Filter::Filter() : Filter(std::vector<Directive>{{"", Level::Error}}) {}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // A later directive for the same target replaces an earlier one.
  std::vector<Directive> unique;
  // Walking backwards keeps the last directive per target: "info,debug" leaves one directive, {"",
  // Debug}.
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(),
                            [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  // Two different targets of one length cannot both prefix the same target, so their order does
  // not change a result.
  std::stable_sort(unique.begin(), unique.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() > b.target.size();
  });
  directives_ = std::move(unique);
  for (const auto& d : directives_) {
    // Skips "off" directives; "info,tolvik=debug" gives Debug, the larger enum value.
    if (d.level && (!max_level_ || *d.level > *max_level_)) max_level_ = d.level;
  }
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& d : directives_) {
    // The first match is the longest prefix. With "info,tolvik=debug", Debug for "tolvik::x"
    // passes (4 <= 4), but Debug for "other" reaches the empty target and fails (4 > 3).
    if (target.starts_with(d.target)) return d.level && level <= *d.level;
  }
  // No matching directive lets nothing through, e.g. only "tolvik=info" set and target "other".
  return false;
}

Filter parse_filter(std::optional<std::string_view> text, std::vector<std::string>* notes) {
  if (!text) return Filter();
  std::vector<Directive> directives;
  std::string_view rest = *text;
  while (true) {
    auto comma = rest.find(',');
    std::string_view raw = rest.substr(0, comma);
    std::string_view text = trim(raw);
    if (!text.empty()) {
      Directive d;
      bool ok;
      auto eq = text.find('=');
      if (eq == std::string_view::npos) {
        ok = read_level(text, d.level);
      } else {
        d.target = std::string(trim(text.substr(0, eq)));
        // The split is at the first '=', so "a=b=c" fails because "b=c" is no level.
        ok = valid_target(d.target) && read_level(trim(text.substr(eq + 1)), d.level);
      }
      if (ok) {
        directives.push_back(std::move(d));
      } else if (notes) {
        notes->push_back(fmt::format("ignoring invalid log directive '{}'", text));
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Text with no readable directive, including an empty variable, falls back to ERROR for every
  // target.
  if (directives.empty()) return Filter();
  return Filter(std::move(directives));
}

}  // namespace tolvik::diagnostics
