#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace tolvik::platform {

std::expected<void, IoError> check_readable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  ::close(fd);
  return {};
}

std::expected<void, IoError> create_new_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  ::close(fd);
  return {};
}

std::expected<void, IoError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
