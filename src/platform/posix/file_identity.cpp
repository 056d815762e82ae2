#include "platform/file_identity.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvik::platform {

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace tolvik::platform
