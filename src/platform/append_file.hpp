// A file opened for appending (the daily log): created when missing, every write at its end.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform {

class AppendFile {
 public:
  // Opens `path` for appending, creating it when missing; the system's error when it cannot.
  [[nodiscard]] static std::expected<AppendFile, IoError> open(const std::string& path);

  AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Writes all of `text`, retrying interrupted and partial writes; the system's error when a
  // write fails (what was written before it stays).
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view text);

 private:
  explicit AppendFile(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace tolvik::platform
