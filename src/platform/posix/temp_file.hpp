// Writing a file through a temporary file beside it, for the program's own files and for
// image outputs alike: one naming scheme, and one check that the bytes arrived before the
// temporary file takes the final name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_identity.hpp"

namespace tolvik::platform::posix {

struct TempWrite {
  mode_t mode = 0666;       // permission bits of the new file
  bool exact_mode = false;  // false: narrowed by the umask
  bool sync = false;        // flushed to the device before the rename
  bool replace = true;      // renamed over what stands at the path; else only where nothing does
  // Called on the new file's descriptor before anything is written (metadata to copy).
  std::function<std::expected<void, IoError>(int fd)> prepare = {};
  // Called once the bytes are in and the file is closed, just before the rename.
  std::function<std::expected<void, IoError>()> before_place = {};
};

struct TempFile {
  FileHandle file;
  std::string path;
};

// Creates a new file named by random_temp_path(dir, prefix, suffix) with `mode` (narrowed by
// the umask), trying another name while one exists; the system's error when none can be made.
[[nodiscard]] std::expected<TempFile, IoError> create_temp_file(const std::string& dir,
                                                                std::string_view prefix,
                                                                std::string_view suffix,
                                                                mode_t mode);

// Writes `content` to a fresh temporary file in the folder of `path` and renames it to `path`;
// the stamp of the file placed there. On failure the temporary file is removed and `path` is
// untouched.
[[nodiscard]] std::expected<FileStamp, IoError> write_through_temp(const std::string& path,
                                                                   std::string_view content,
                                                                   const TempWrite& how);

// The stamp of what a stat call returned.
[[nodiscard]] FileStamp stamp_of(const struct stat& st);

}  // namespace tolvik::platform::posix
