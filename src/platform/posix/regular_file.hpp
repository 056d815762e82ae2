// Opening a file that must be a regular file (what is read, and the daily log): without waiting
// on a named pipe that has no other end, and refused when it is anything but a regular file.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"

namespace tolvik::platform::posix {

// Opens `path` (links followed) with `flags` (and `mode` for a new file). Only a regular file
// is kept: a named pipe, a device or a socket fails with the reason "不是普通文件 (…)" and the
// kind, a folder with the system's error for one. The type is checked on what was opened, not
// on the path, which may change in between. The system's error when it cannot be opened.
[[nodiscard]] std::expected<FileHandle, IoError> open_regular(const std::string& path, int flags,
                                                              mode_t mode = 0);

}  // namespace tolvik::platform::posix
