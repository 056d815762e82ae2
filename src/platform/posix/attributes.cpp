#include <sys/stat.h>

#include "platform/attributes.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

std::expected<void, IoError> set_file_attributes(const std::string& path,
                                                 std::uint32_t attributes) {
  if ((attributes & kAttributeReadOnly) == 0) return {};
  struct stat st {};
  if (::stat(posix::native_path(path), &st) != 0) return std::unexpected(last_error());
  // A folder's read-only attribute does not protect its contents on Windows; here clearing its
  // write bits would block every later rename and move inside it.
  if (S_ISDIR(st.st_mode)) return {};
  const mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  if (mode == (st.st_mode & 07777)) return {};
  if (::chmod(posix::native_path(path), mode) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
