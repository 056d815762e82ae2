#include "platform/file_identity.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/temp_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvik::platform {

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (::lstat(posix::native_path(path), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileStamp posix::stamp_of(const struct stat& st) {
  return {FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
          static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::lstat(posix::native_path(path), &st) != 0) return std::nullopt;
  return posix::stamp_of(st);
}

bool is_read_only(const std::string& path) {
  // By the bits, not by access(): the superuser may write anything, yet a file made read-only
  // stays so for everyone.
  struct stat st {};
  return ::stat(posix::native_path(path), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace tolvik::platform
