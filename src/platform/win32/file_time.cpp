/*
 * Converts file times between FileTime, which counts whole seconds since 1970 UTC, and Windows
 * FILETIME, 100-nanosecond ticks since 1601 UTC. Reading rounds down to whole seconds. The setters
 * convert first and then share set_times, which opens the entry itself and passes nullptr for each
 * time it leaves unchanged. from_local_time reads a calendar time in the current time zone and
 * turns it into UTC through SYSTEMTIME.
 */
#include <windows.h>

#include "platform/file_time.hpp"
#include "platform/win32/wide.hpp"

namespace tolvik::platform {

namespace {

// 100-nanosecond steps since 1601-01-01 UTC.
FILETIME to_filetime(FileTime t) {
  // The seconds from 1601-01-01 to 1970-01-01. Example: t = 1 s gives (1 + 11644473600) × 10^7 =
  // 116444736010000000 ticks.
  constexpr long long kFrom1601 = 11644473600LL;
  const auto ticks =
      static_cast<unsigned long long>((t.time_since_epoch().count() + kFrom1601) * 10000000LL);
  FILETIME ft;
  // FILETIME holds the 64-bit tick count as two 32-bit halves.
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Opens the entry itself (a link's own, a folder too) to write its times.
std::expected<void, IoError> set_times(const std::string& path, const FILETIME* created,
                                       const FILETIME* written) {
  // FILE_WRITE_ATTRIBUTES is all SetFileTime needs; backup semantics lets a folder be opened, and
  // the reparse-point flag opens a link rather than its target. Full sharing keeps other open
  // handles from blocking it.
  HANDLE h =
      CreateFileW(win32::to_wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(win32::last_win32_error());
  // The creation time or the write time may be nullptr, and last access always is; each of those
  // is left as it is.
  const bool ok = SetFileTime(h, created, nullptr, written) != 0;
  // Taken before CloseHandle, which may replace the last-error value.
  const IoError error = win32::last_win32_error();
  CloseHandle(h);
  if (!ok) return std::unexpected(error);
  return {};
}

}  // namespace

std::optional<FileTime> last_write_time(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Any failure gives nullopt, with no error kept.
  if (!GetFileAttributesExW(win32::to_wide_path(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  // Rounded down to whole seconds, as on every system.
  const long long seconds = static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
  // Example: 116444736015000000 ticks is 11644473601 s since 1601, so 1 s since 1970.
  return FileTime(std::chrono::seconds(seconds));
}

std::optional<FileTime> from_local_time(const LocalTime& t) {
  // Zero-initialised so that wDayOfWeek and wMilliseconds are 0.
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(static_cast<int>(t.date.year()));
  local.wMonth = static_cast<WORD>(static_cast<unsigned>(t.date.month()));
  local.wDay = static_cast<WORD>(static_cast<unsigned>(t.date.day()));
  local.wHour = static_cast<WORD>(t.hour);
  local.wMinute = static_cast<WORD>(t.minute);
  local.wSecond = static_cast<WORD>(t.second);
  SYSTEMTIME utc;
  // nullptr selects the current time zone; a failed conversion gives nullopt.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return std::nullopt;
  using namespace std::chrono;
  const sys_days day =
      year_month_day{year(utc.wYear), month(utc.wMonth), std::chrono::day(utc.wDay)};
  return FileTime(day + hours(utc.wHour) + minutes(utc.wMinute) + seconds(utc.wSecond));
}

std::expected<void, IoError> set_last_write_time(const std::string& path, FileTime t) {
  const FILETIME ft = to_filetime(t);
  return set_times(path, nullptr, &ft);
}

// Windows lets the creation time be set.
bool can_set_creation_time() { return true; }

std::expected<void, IoError> set_creation_time(const std::string& path, FileTime t) {
  const FILETIME ft = to_filetime(t);
  return set_times(path, &ft, nullptr);
}

}  // namespace tolvik::platform
