// Reading and writing the program's own files (recipes, settings): a whole file in, and a whole
// file out through a temporary file in the same folder renamed over the old one, so that a
// crash never leaves half a file behind.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform {

// The whole content of the regular file at `path` (links followed), opened as InputFile opens;
// EFBIG when it holds more than `max_bytes`.
[[nodiscard]] std::expected<std::string, IoError> read_whole_file(
    const std::string& path, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// Where a write to `path` lands: the final target when `path` is a symbolic link (a chain
// followed to its end, a relative target taken from its link's folder), else `path` itself.
[[nodiscard]] std::expected<std::string, IoError> link_target(const std::string& path);

// Replaces the file at `path` with `content`: written and flushed to a new file beside it, then
// renamed over it (keeping its permission bits). When `path` is a symbolic link, the file it
// leads to is replaced and the link stays. A read-only file is refused (EACCES) as a
// direct write would be, whoever runs the program. On failure the old file is untouched and no
// temporary file is left behind.
[[nodiscard]] std::expected<void, IoError> write_file_atomic(const std::string& path,
                                                             std::string_view content);

// Sets the file at `path` aside under its own name with ".bak" added, replacing an earlier
// one. When `path` is a symbolic link, the file it leads to (as link_target finds it) is set
// aside and the link stays, so the next write_file_atomic makes a new file behind it. Only for
// the program's own files; NotFound when there is no file to set aside.
[[nodiscard]] std::expected<void, IoError> set_aside_as_backup(const std::string& path);

}  // namespace tolvik::platform
