#include <fcntl.h>

#include "platform/append_file.hpp"

namespace tolvik::platform {

std::expected<AppendFile, IoError> AppendFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return AppendFile(FileHandle(fd));
}

}  // namespace tolvik::platform
