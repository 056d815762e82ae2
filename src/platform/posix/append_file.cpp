#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/append_file.hpp"

namespace tolvik::platform {

std::expected<AppendFile, IoError> AppendFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  return AppendFile(fd);
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(handle_);
}

std::expected<void, IoError> AppendFile::write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(handle_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) return std::unexpected(io_error(EIO));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tolvik::platform
