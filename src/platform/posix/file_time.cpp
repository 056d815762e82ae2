#include <sys/stat.h>

#include "platform/file_time.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

std::optional<FileTime> last_write_time(const std::string& path) {
  struct stat st {};
  if (::stat(posix::native_path(path), &st) != 0) return std::nullopt;
  // tv_nsec is never negative, so tv_sec is already the time rounded down.
  return FileTime(std::chrono::seconds(st.st_mtim.tv_sec));
}

}  // namespace tolvik::platform
