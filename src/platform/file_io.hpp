// Whole-file reads, and writes of the program's own files through a temporary file in the same
// folder renamed over the old one, so a crash or a full disk never leaves half a file.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

// The whole content of the file at `path`.
[[nodiscard]] std::expected<std::string, IoError> read_file(const std::string& path);

// Replaces the file at `path` with `content`: written and synced to a new temporary file beside
// it, then renamed over it. On failure the old file is untouched and the temporary one removed.
[[nodiscard]] std::expected<void, IoError> write_file_atomic(const std::string& path,
                                                             const std::string& content);

// Renames `from` to `to`, replacing what stands at `to`. Only for the program's own files.
[[nodiscard]] std::expected<void, IoError> rename_replacing(const std::string& from,
                                                            const std::string& to);

}  // namespace tolvik::platform
