// The last-write time of a file, as the system keeps it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolvik::platform {

using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Last-write time of what `path` names (links followed), UTC; nullopt when unreadable.
[[nodiscard]] std::optional<FileTime> last_write_time(const std::string& path);

}  // namespace tolvik::platform
