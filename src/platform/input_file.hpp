// A file opened for reading: in pieces (checksums read files of any size without holding them),
// whole, or through its descriptor by a library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"

namespace tolvik::platform {

class InputFile {
 public:
  // Opens `path` (links followed) for sequential reading. Only a regular file is opened: a
  // named pipe, a device or a socket, whose reads may block or never end, fails with the
  // reason "不是普通文件 (…)" and the kind; a folder with the system's error for one. The
  // system's error when it cannot be opened.
  [[nodiscard]] static std::expected<InputFile, IoError> open(const std::string& path);

  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> buffer);

  // Everything from the current position to the end; EFBIG ("File too large") when the file
  // holds more than `max_bytes` (told by its size before anything is read, so a huge sparse
  // file costs nothing).
  [[nodiscard]] std::expected<std::string, IoError> read_to_end(
      std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

  // The open descriptor, for a library that reads from one itself (it duplicates it).
  [[nodiscard]] int descriptor() const { return handle_.get(); }

 private:
  explicit InputFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

}  // namespace tolvik::platform
