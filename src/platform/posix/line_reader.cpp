#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "platform/line_reader.hpp"

namespace tolvik::platform {

LineReader::~LineReader() { std::free(buffer_); }

std::optional<std::string_view> LineReader::next() {
  ssize_t got = ::getline(&buffer_, &capacity_, stream_);
  if (got < 0) return std::nullopt;
  std::string_view line(buffer_, static_cast<std::size_t>(got));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

}  // namespace tolvik::platform
