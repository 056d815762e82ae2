#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/input_file.hpp"

namespace tolvik::platform {

namespace {

// Why an entry that is not a regular file is not read.
IoError not_regular(mode_t mode) {
  if (S_ISDIR(mode)) return io_error(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "命名管道"
                     : S_ISCHR(mode)  ? "字符设备"
                     : S_ISBLK(mode)  ? "块设备"
                     : S_ISSOCK(mode) ? "套接字"
                                      : "未知类型";
  return io_error(std::string("不是普通文件 (") + kind + ")");
}

}  // namespace

std::expected<InputFile, IoError> InputFile::open(const std::string& path) {
  // Without blocking: opening a named pipe would otherwise wait for a writer. The type is
  // checked on what was opened, not on the path, which may change in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(last_error());
  InputFile file{FileHandle(fd)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_error());
  }
  // Doubles the kernel's read-ahead; the file is read once from start to end.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

std::expected<std::size_t, IoError> InputFile::read(std::span<std::byte> buffer) {
  while (true) {
    ssize_t n = ::read(handle_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<std::string, IoError> InputFile::read_to_end() {
  std::string out;
  struct stat st {};
  if (::fstat(handle_.get(), &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  std::byte buf[65536];
  while (true) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
}

}  // namespace tolvik::platform
