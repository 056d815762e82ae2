// File calls of the batches: writing an output through a temporary file, and removing a file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform {

enum class Placement {
  Replace,    // over whatever stands at the path
  NoReplace,  // only where nothing stands (EEXIST otherwise)
};

// Writes `content` to a temporary file in the folder of `path` and, once the file holds exactly
// those bytes, renames it to `path`. On failure nothing is left behind and `path` is untouched.
[[nodiscard]] std::expected<void, IoError> write_file_through_temp(const std::string& path,
                                                                   std::string_view content,
                                                                   Placement placement);

// Removes a file (or link, never a folder); a missing one is not an error.
[[nodiscard]] std::expected<void, IoError> remove_file(const std::string& path);

}  // namespace tolvik::platform
