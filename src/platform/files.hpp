// File calls of the image batch: checking that a source can be read, replacing a file by a
// finished temporary one, and removing a temporary file.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

// Succeeds when `path` can be opened for reading.
[[nodiscard]] std::expected<void, IoError> check_readable(const std::string& path);

// Creates an empty file at `path`, failing (EEXIST) when anything stands there.
[[nodiscard]] std::expected<void, IoError> create_new_file(const std::string& path);

// Renames `from` over `to`, replacing what stands there (atomic on one file system).
[[nodiscard]] std::expected<void, IoError> rename_replace(const std::string& from,
                                                          const std::string& to);

// Removes a file; a missing one is not an error.
[[nodiscard]] std::expected<void, IoError> remove_file(const std::string& path);

}  // namespace tolvik::platform
