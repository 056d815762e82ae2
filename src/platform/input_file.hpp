// A file opened for reading in pieces (checksums read files of any size without holding them).
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

class InputFile {
 public:
  // Opens `path` for sequential reading; the system's error when it cannot be opened.
  [[nodiscard]] static std::expected<InputFile, IoError> open(const std::string& path);

  InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::byte> buffer);

 private:
  explicit InputFile(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace tolvik::platform
