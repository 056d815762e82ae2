// A file opened for appending (the daily log): created when missing, every write at its end.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/file_handle.hpp"

namespace tolvik::platform {

class AppendFile {
 public:
  // Opens `path` for appending, creating it when missing. Only a regular file is opened, as
  // InputFile opens (a named pipe neither blocks nor is written); the system's error when it
  // cannot be opened.
  [[nodiscard]] static std::expected<AppendFile, IoError> open(const std::string& path);

  // Writes all of `text`, retrying interrupted and partial writes; the system's error when a
  // write fails (what was written before it stays).
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view text) {
    return handle_.write_all(text);
  }

 private:
  explicit AppendFile(FileHandle handle) : handle_(std::move(handle)) {}
  FileHandle handle_;
};

}  // namespace tolvik::platform
