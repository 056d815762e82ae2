// Log levels and the level filter built from the directives of the TOLVIK_LOG variable:
// comma-separated, each "level" (every target) or "target=level" (targets beginning with it);
// the longest matching target decides, and without a valid directive only ERROR passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::diagnostics {

// In order of detail: a level lets through itself and everything before it.
enum class Level { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
[[nodiscard]] std::string_view level_name(Level level);

struct Directive {
  std::string target;          // empty: every target
  std::optional<Level> level;  // nullopt: "off", nothing passes
};

class Filter {
 public:
  // The default: ERROR for every target.
  Filter();
  explicit Filter(std::vector<Directive> directives);

  [[nodiscard]] bool enabled(Level level, std::string_view target) const;
  // The most detailed level any directive lets through; nullopt when none lets anything.
  [[nodiscard]] std::optional<Level> max_level() const { return max_level_; }
  [[nodiscard]] const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;  // longest target first
  std::optional<Level> max_level_;
};

// Builds the filter from directive text (nullopt: the variable is unset). Each directive that
// cannot be read is skipped with a line in `notes`.
[[nodiscard]] Filter parse_filter(std::optional<std::string_view> text,
                                  std::vector<std::string>* notes = nullptr);

}  // namespace tolvik::diagnostics
