/*
 * Opens a file for appending through posix::open_regular, creating it when missing with mode 0666
 * before the umask.
 */
#include <fcntl.h>

#include "platform/append_file.hpp"
#include "platform/posix/regular_file.hpp"

namespace tolvik::platform {

std::expected<AppendFile, IoError> AppendFile::open(const std::string& path) {
  auto handle = posix::open_regular(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!handle) return std::unexpected(handle.error());
  return AppendFile(std::move(*handle));
}

}  // namespace tolvik::platform
