// Writing a file through a temporary file beside it, for the program's own files and for
// image outputs alike: one naming scheme, and one check that the bytes arrived before the
// temporary file takes the final name.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform::posix {

struct TempWrite {
  mode_t mode = 0666;       // permission bits of the new file
  bool exact_mode = false;  // false: narrowed by the umask
  bool sync = false;        // flushed to the device before the rename
  bool replace = true;      // renamed over what stands at the path; else only where nothing does
};

// Writes `content` to a fresh temporary file in the folder of `path` and renames it to `path`.
// On failure the temporary file is removed and `path` is untouched.
[[nodiscard]] std::expected<void, IoError> write_through_temp(const std::string& path,
                                                              std::string_view content,
                                                              const TempWrite& how);

}  // namespace tolvik::platform::posix
