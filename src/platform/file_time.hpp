// The last-write time of a file, as the system keeps it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolvik::platform {

// Whole seconds, rounded down (so a time just before 1970 stays before it); seconds reach
// far beyond the year 2262 that nanoseconds would.
using FileTime = std::chrono::sys_seconds;

// Last-write time of what `path` names (links followed), UTC; nullopt when unreadable.
[[nodiscard]] std::optional<FileTime> last_write_time(const std::string& path);

}  // namespace tolvik::platform
