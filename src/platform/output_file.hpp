// Files the updater writes beside the program: a new temporary file filled piece by piece, and a
// copy that takes the place of an existing file in one rename.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"

namespace tolvik::platform {

class OutputFile {
 public:
  // Creates a new, empty file named `prefix`, a random tag and `suffix` in `dir` (as
  // random_temp_path names it), readable and writable by the owner only; the system's error
  // when it cannot be made.
  [[nodiscard]] static std::expected<OutputFile, IoError> create_temp(const std::string& dir,
                                                                      std::string_view prefix,
                                                                      std::string_view suffix = {});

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
// renames it over `target` in one step. Each piece copied is shown to `on_piece` as it passes,
// and `accept`, asked once the copy is whole, may still refuse it (ECANCELED): so what takes the
// place of `target` is exactly what was inspected. A read-only `target` is refused (EACCES)
// whoever runs the program. On failure `target` is untouched and no temporary file is left
// behind.
[[nodiscard]] std::expected<void, IoError> replace_with_copy(
    const std::string& source, const std::string& target,
    const std::function<void(std::span<const char>)>& on_piece = {},
    const std::function<bool()>& accept = {});

}  // namespace tolvik::platform
