// The times of a file as the system keeps them: read the last-write time, set it and (where
// the system can) the creation time, and turn a local wall-clock time into an instant.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

// Whole seconds, rounded down (so a time just before 1970 stays before it); seconds reach
// far beyond the year 2262 that nanoseconds would.
using FileTime = std::chrono::sys_seconds;

// A wall-clock date and time without a zone, as a user types it.
struct LocalTime {
  std::chrono::year_month_day date;
  int hour = 0, minute = 0, second = 0;
};

// Last-write time of what `path` names (links followed), UTC; nullopt when unreadable.
[[nodiscard]] std::optional<FileTime> last_write_time(const std::string& path);

// The instant that `t` names in this system's time zone (a time that a clock change skips
// is read with the offset before the change); nullopt when the system cannot represent it.
[[nodiscard]] std::optional<FileTime> from_local_time(const LocalTime& t);

// Sets the last-write time of the entry at `path` itself (a symbolic link's own, never its
// target's), keeping its last-access time. Fails with the system's error.
[[nodiscard]] std::expected<void, IoError> set_last_write_time(const std::string& path, FileTime t);

// Whether this system keeps a creation time that can be set (Windows).
[[nodiscard]] bool can_set_creation_time();

// Sets the creation time of the entry at `path` itself. Fails with the system's error, and
// always where can_set_creation_time() is false.
[[nodiscard]] std::expected<void, IoError> set_creation_time(const std::string& path, FileTime t);

}  // namespace tolvik::platform
