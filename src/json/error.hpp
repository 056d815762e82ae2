// Reader errors with the JSON reader's standard messages, and the builders every codec uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tolvik::json {

// A reader failure. `line` 0 means no position yet: errors from parsed values never get one,
// errors from text get the position where reading stopped once they pass a reading step.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // The full text: the message, then " at line L column C" when it carries a position.
  [[nodiscard]] std::string text() const;
};

template <class T>
using Result = std::expected<T, Error>;

// Describes a value found where another was wanted: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe_unsigned(std::uint64_t v);
[[nodiscard]] std::string describe_signed(std::int64_t v);
[[nodiscard]] std::string describe_float(double v);
[[nodiscard]] std::string describe_string(std::string_view s);
[[nodiscard]] std::string describe_bool(bool b);

[[nodiscard]] Error invalid_type(std::string_view found, std::string_view expected);
[[nodiscard]] Error invalid_value(std::string_view found, std::string_view expected);
[[nodiscard]] Error invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view name);
[[nodiscard]] Error duplicate_field(std::string_view name);
[[nodiscard]] Error unknown_variant(std::string_view tag, std::span<const std::string_view> tags);

// "N elements in sequence" / "1 element in sequence".
[[nodiscard]] std::string expected_in_seq(std::size_t count);
// "struct X with N elements" / "... with 1 element".
[[nodiscard]] std::string expected_struct_with(std::string_view what, std::size_t count);

// Shortest round-trip text of a finite double in the reader's and writer's form:
// 1.0, 1.5, 1e20, 1.5e-7, 0.0001.
[[nodiscard]] std::string format_float(double v);

}  // namespace tolvik::json
