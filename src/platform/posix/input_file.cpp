#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/input_file.hpp"

namespace tolvik::platform {

std::expected<InputFile, IoError> InputFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // Doubles the kernel's read-ahead; the file is read once from start to end.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return InputFile(fd);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(handle_);
}

std::expected<std::size_t, IoError> InputFile::read(std::span<std::byte> buffer) {
  while (true) {
    ssize_t n = ::read(handle_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace tolvik::platform
