/*
 * Writes a file through a temp file, and removes a file. Removal first asks the simulated disk,
 * which may refuse the change.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/temp_file.hpp"
#include "platform/simulated_disk.hpp"

namespace tolvik::platform {

std::expected<FileStamp, IoError> write_file_through_temp(const std::string& path,
                                                          std::string_view content,
                                                          Placement placement) {
  posix::TempWrite how;
  // Only Placement::Replace sets replace; any other placement leaves TempWrite's default.
  how.replace = placement == Placement::Replace;
  return posix::write_through_temp(path, content, how);
}

std::expected<void, IoError> remove_file(const std::string& path) {
  if (auto refused = detail::simulated_change(path)) return std::unexpected(*refused);
  // A file that is already missing counts as removed (ENOENT is success).
  if (::unlink(posix::native_path(path)) != 0 && errno != ENOENT)
    return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
