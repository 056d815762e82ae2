/*
 * Reads, resolves and replaces the program's own files. link_target follows a chain of symbolic
 * links and stops at the first entry that is not a link or cannot be examined. write_file_atomic
 * and set_aside_as_backup act on that resolved path. So a link stays in place while the file it
 * leads to is replaced through a synced temporary file or renamed to a backup.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "platform/input_file.hpp"
#include "platform/own_files.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/temp_file.hpp"
#include "platform/simulated_disk.hpp"

namespace tolvik::platform {

std::expected<std::string, IoError> read_whole_file(const std::string& path,
                                                    std::uint64_t max_bytes) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_to_end(max_bytes);
}

std::expected<std::string, IoError> link_target(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(posix::native_path(at), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // lstat's size can be 0 for links that report none, so 255 is guessed then. One byte more than
    // expected lets a longer target show up: a size of 10 gives 11 bytes, and readlink filling all
    // 11 means the target did not fit.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = ::readlink(posix::native_path(at), target.data(), target.size());
    if (n < 0) return std::unexpected(last_error());
    if (static_cast<std::size_t>(n) == target.size())
      return std::unexpected(io_error(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(n));
    // A relative target is taken from the folder that holds the link, not from the working
    // directory.
    at = target.starts_with('/') ? target : join(parent_of(at), target);
  }
  return std::unexpected(io_error(ELOOP));
}

std::expected<void, IoError> write_file_atomic(const std::string& link_or_path,
                                               std::string_view content) {
  // The temporary file goes beside the file itself, so the rename replaces it, not a link.
  auto resolved = link_target(link_or_path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& path = *resolved;
  mode_t mode = 0666;  // narrowed by the umask for a new file
  bool keep_mode = false;
  struct stat st {};
  if (::stat(posix::native_path(path), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(EISDIR));
    // Root may write anything; the read-only mark still means "do not replace".
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        ::access(posix::native_path(path), W_OK) != 0) {
      return std::unexpected(io_error(EACCES));
    }
    // An existing file keeps all its permission bits, set-id ones included, applied exactly rather
    // than through the umask.
    mode = st.st_mode & 07777;
    keep_mode = true;
  }
  auto written = posix::write_through_temp(path, content, {mode, keep_mode, true, true});
  if (!written) return std::unexpected(written.error());
  return {};
}

std::expected<void, IoError> set_aside_as_backup(const std::string& path) {
  auto from = link_target(path);
  if (!from) return std::unexpected(from.error());
  // Any existing backup of that name is replaced, as rename does.
  const std::string to = *from + ".bak";
  if (auto refused = detail::simulated_change(*from, to)) return std::unexpected(*refused);
  if (::rename(posix::native_path(*from), posix::native_path(to)) != 0)
    return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
