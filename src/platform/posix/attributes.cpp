#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/attributes.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

std::expected<void, IoError> set_read_only(const std::string& path, bool read_only) {
  struct stat st {};
  // lstat: a link is judged as itself, so chmod below never reaches a target elsewhere.
  if (::lstat(posix::native_path(path), &st) != 0) return std::unexpected(last_error());
  // Clearing a folder's write bits would block every later rename and move inside it.
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return {};
  const mode_t old_mode = st.st_mode & 07777;
  const mode_t mode =
      read_only ? old_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : old_mode | S_IWUSR;
  if (mode == old_mode) return {};
  // No-follow here too: a link put in the file's place after the lstat is refused, not followed.
  if (::fchmodat(AT_FDCWD, posix::native_path(path), mode, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

bool has_hidden_attribute() { return false; }

std::expected<void, IoError> set_hidden(const std::string&, bool) {
  return std::unexpected(io_error(ENOTSUP));
}

}  // namespace tolvik::platform
