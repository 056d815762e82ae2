#include <sys/stat.h>

#include "platform/attributes.hpp"

namespace tolvik::platform {

std::expected<void, IoError> set_file_attributes(const std::string& path,
                                                 std::uint32_t attributes) {
  if ((attributes & kAttributeReadOnly) == 0) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  // A folder's read-only attribute does not protect its contents on Windows; here clearing its
  // write bits would block every later rename and move inside it.
  if (S_ISDIR(st.st_mode)) return {};
  const mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  if (mode == (st.st_mode & 07777)) return {};
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
