// Small text helpers on names: ASCII lower case, and a file name's stem and extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvik::text {

// `s` with A-Z lowered and every other byte as it is.
[[nodiscard]] std::string ascii_lower(std::string_view s);

struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;  // after the last dot; may be empty ("a.")
};

// Splits a file name at its last dot; a name without one, or whose only dot leads it
// (".profile"), has no extension. The parts view `name`.
[[nodiscard]] NameParts split_extension(std::string_view name);

}  // namespace tolvik::text
