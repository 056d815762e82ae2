// The Date rule's formatter: the three fixed formats, and format descriptions in the bracket
// syntax ("[year]-[month]", "[optional [...]]", "[first [...][...]]", backslash escapes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tolvik::rules {

struct UtcTime {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0..999,999,999
};

[[nodiscard]] UtcTime now_utc();

// How deep [optional [...]] and [first [...]] may nest; a deeper description is invalid.
inline constexpr std::size_t kMaxDateNesting = 32;

enum class DateFailure {
  Invalid,     // not a valid format description
  Unwritable,  // valid, but this time cannot be written with it
};

// Formats `time` by a format description.
[[nodiscard]] std::expected<std::string, DateFailure> format_description(std::string_view desc,
                                                                         const UtcTime& time);

// The Date rule's new stem: a fixed format, else a description; an invalid description gives
// the format text itself, an unwritable one an empty stem.
[[nodiscard]] std::string format_date(std::string_view format, const UtcTime& time);

}  // namespace tolvik::rules
