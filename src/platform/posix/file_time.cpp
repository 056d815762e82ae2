#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/file_time.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

std::optional<FileTime> last_write_time(const std::string& path) {
  struct stat st {};
  if (::stat(posix::native_path(path), &st) != 0) return std::nullopt;
  // tv_nsec is never negative, so tv_sec is already the time rounded down.
  return FileTime(std::chrono::seconds(st.st_mtim.tv_sec));
}

std::optional<FileTime> from_local_time(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(t.date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(t.date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(t.date.day()));
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  const std::tm asked = tm;
  const std::time_t when = std::mktime(&tm);
  if (when == static_cast<std::time_t>(-1)) {
    // -1 is also the second before 1970: an error only when that is not the time asked for.
    std::tm back{};
    const std::time_t minus_one = -1;
    if (!::localtime_r(&minus_one, &back) || back.tm_year != asked.tm_year ||
        back.tm_mon != asked.tm_mon || back.tm_mday != asked.tm_mday ||
        back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min ||
        back.tm_sec != asked.tm_sec) {
      return std::nullopt;
    }
  }
  return FileTime(std::chrono::seconds(when));
}

std::expected<void, IoError> set_last_write_time(const std::string& path, FileTime t) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(t.time_since_epoch().count());
  if (::utimensat(AT_FDCWD, posix::native_path(path), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

bool can_set_creation_time() { return false; }

std::expected<void, IoError> set_creation_time(const std::string&, FileTime) {
  return std::unexpected(io_error(ENOTSUP));
}

}  // namespace tolvik::platform
