// File calls of the batches: checking that a source can be read, creating a file only where
// nothing stands, and removing a file.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

// Succeeds when `path` can be opened for reading.
[[nodiscard]] std::expected<void, IoError> check_readable(const std::string& path);

// Creates an empty file at `path`, failing (EEXIST) when anything stands there.
[[nodiscard]] std::expected<void, IoError> create_new_file(const std::string& path);

// Removes a file (or link, never a folder); a missing one is not an error.
[[nodiscard]] std::expected<void, IoError> remove_file(const std::string& path);

}  // namespace tolvik::platform
