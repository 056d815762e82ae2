// An open file owned by one object: closed when the object goes, handed on when it moves.
// The file types (input, append, output) hold one each.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace tolvik::platform {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int native) : native_(native) {}
  FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = std::exchange(other.native_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  [[nodiscard]] int get() const { return native_; }
  [[nodiscard]] bool is_open() const { return native_ >= 0; }
  // Gives the file up without closing it.
  [[nodiscard]] int release() { return std::exchange(native_, -1); }
  // Closes the file if open.
  void reset();

  // Writes all of `bytes`, retrying interrupted and partial writes; the system's error when a
  // write fails (what was written before it stays).
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view bytes) const;

 private:
  int native_ = -1;
};

}  // namespace tolvik::platform
