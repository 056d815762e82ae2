// Reading a stream line by line at the speed of the system's line reader (a request of
// megabytes in one call, not a byte at a time), with any bytes in a line, NUL included.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tolvik::platform {

class LineReader {
 public:
  explicit LineReader(std::FILE* stream) : stream_(stream) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line without its line feed, valid until the next call; nullopt at the end of
  // the stream. A last line without a line feed still counts.
  [[nodiscard]] std::optional<std::string_view> next();

 private:
  std::FILE* stream_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace tolvik::platform
