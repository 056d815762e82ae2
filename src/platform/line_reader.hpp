// Reading a stream line by line at the speed of the system's line reader (a request of
// megabytes in one call, not a byte at a time), with any bytes in a line, NUL included.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tolvik::platform {

// The reader takes the stream over: it reads the stream's descriptor itself, in large reads,
// so nothing else may read the stream while it lives.
class LineReader {
 public:
  explicit LineReader(std::FILE* stream);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line without its line feed, valid until the next call; nullopt at the end of
  // the stream. A last line without a line feed still counts.
  [[nodiscard]] std::optional<std::string_view> next();

 private:
  int fd_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // the first byte not yet handed out
  std::size_t end_ = 0;      // the end of the bytes read
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no line feed
  bool at_end_ = false;
};

}  // namespace tolvik::platform
