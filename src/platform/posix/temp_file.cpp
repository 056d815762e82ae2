/*
 * Creates uniquely named temporary files and writes a file's new content through one.
 * write_through_temp runs a fixed order: create, set the exact mode, run prepare, write,
 * optionally sync, check the size, close, run before_place. It then renames over the path, or
 * places the file only where nothing stands. Any failure on the way closes and removes the
 * temporary file.
 */
#include "platform/posix/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/simulated_disk.hpp"
#include "platform/temp_name.hpp"

namespace tolvik::platform::posix {

std::expected<TempFile, IoError> create_temp_file(const std::string& dir, std::string_view prefix,
                                                  std::string_view suffix, mode_t mode) {
  // O_EXCL makes each open claim a name no one holds. A taken name gets a new random one, up to 8
  // tries, then EEXIST; any other error ends the search at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = random_temp_path(dir, prefix, suffix);
    if (auto refused = detail::simulated_new_entry(path)) return std::unexpected(*refused);
    int fd = ::open(posix::native_path(path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile{FileHandle(fd), std::move(path)};
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(io_error(EEXIST));
}

std::expected<FileStamp, IoError> write_through_temp(const std::string& path,
                                                     std::string_view content,
                                                     const TempWrite& how) {
  // A fixed-length name, so a temporary file fits wherever the final name does not.
  auto made = create_temp_file(parent_of(path), kOwnTempPrefix, kOwnTempSuffix, how.mode);
  if (!made) return std::unexpected(made.error());
  FileHandle& file = made->file;
  const std::string& temp = made->path;
  int fd = file.get();
  // reset closes the descriptor before the temporary file is unlinked; once the descriptor was
  // released for the explicit close, there is nothing left to close.
  auto fail = [&](IoError e) -> std::expected<FileStamp, IoError> {
    file.reset();
    ::unlink(posix::native_path(temp));
    return std::unexpected(std::move(e));
  };
  // The mode given to open is narrowed by the umask, so exact bits need a separate fchmod.
  if (how.exact_mode && ::fchmod(fd, how.mode) != 0) return fail(last_error());
  if (how.prepare) {
    if (auto ready = how.prepare(fd); !ready) return fail(ready.error());
  }
  auto room = detail::simulated_write(temp, content.size());
  // Only the part detail::simulated_write lets fit is written, and the error it set, if any, then
  // fails the write.
  if (auto w = file.write_all(content.substr(0, room.fits)); !w) return fail(w.error());
  if (room.error) return fail(*room.error);
  if (how.sync && ::fsync(fd) != 0) return fail(last_error());
  // What stands in the file is what takes the final name: a short file never does.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (static_cast<std::uint64_t>(st.st_size) != content.size()) {
    return fail(io_error(fmt::format("临时文件大小不符: 写入 {} 字节, 文件有 {} 字节",
                                     content.size(), static_cast<std::uint64_t>(st.st_size))));
  }
  // A failed close can report a lost write, so it is checked before the file takes the name.
  if (::close(file.release()) != 0) return fail(last_error());
  if (how.before_place) {
    if (auto ready = how.before_place(); !ready) return fail(ready.error());
  }
  if (how.replace) {
    if (auto refused = detail::simulated_change(temp, path)) return fail(*refused);
    if (::rename(posix::native_path(temp), posix::native_path(path)) != 0)
      return fail(last_error());
  } else if (auto placed = rename_noreplace(temp, path); !placed) {
    return fail(placed.error());
  }
  // A rename keeps the file's identity, size and time.
  return stamp_of(st);
}

}  // namespace tolvik::platform::posix
