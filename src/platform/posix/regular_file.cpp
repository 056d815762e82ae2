#include "platform/posix/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/native_path.hpp"

namespace tolvik::platform::posix {

namespace {

// Why an entry that is not a regular file is not used.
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

std::expected<FileHandle, IoError> open_regular(const std::string& path, int flags, mode_t mode) {
  // Without blocking: opening a named pipe would otherwise wait for its other end.
  int fd = ::open(native_path(path), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) {
    int err = errno;
    // A pipe without a reader, or a socket, cannot be opened for writing at all.
    struct stat st {};
    if (err == ENXIO && ::stat(native_path(path), &st) == 0 && !S_ISREG(st.st_mode)) {
      return std::unexpected(not_regular(st.st_mode));
    }
    return std::unexpected(io_error(err));
  }
  FileHandle file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(st.st_mode));
  int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return file;
}

}  // namespace tolvik::platform::posix
