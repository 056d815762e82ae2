// Files the updater writes beside the program: a new temporary file filled piece by piece, and a
// copy that takes the place of an existing file in one rename.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"

namespace tolvik::platform {

class OutputFile {
 public:
  // Creates a new, empty file named `prefix` followed by a random tag in `dir`, readable and
  // writable by the owner only; the system's error when it cannot be made.
  [[nodiscard]] static std::expected<OutputFile, IoError> create_temp(const std::string& dir,
                                                                      std::string_view prefix);

  // Moves hand the open file on; the destructor closes it if still open (the file stays).

  [[nodiscard]] const std::string& path() const { return path_; }

  // Appends all of `bytes`.
  [[nodiscard]] std::expected<void, IoError> write(std::span<const char> bytes);
  // Flushes to the disk and closes, reporting an error that surfaces only there.
  [[nodiscard]] std::expected<void, IoError> close();

 private:
  OutputFile(FileHandle handle, std::string path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  FileHandle handle_;
  std::string path_;
};

// Writes a copy of `source` beside `target` with the permission bits of `target`, flushes it and
// renames it over `target` in one step. On failure `target` is untouched and no temporary file
// is left behind.
[[nodiscard]] std::expected<void, IoError> replace_with_copy(const std::string& source,
                                                             const std::string& target);

}  // namespace tolvik::platform
