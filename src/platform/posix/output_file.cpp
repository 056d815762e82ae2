/*
 * OutputFile writes to a fresh temp file, and its close flushes the data to disk before closing.
 * replace_with_copy uses it to copy a source into a temp file in the target's folder, with the
 * target's mode. It lets the caller watch each piece and veto the result, then renames the copy
 * over the target and flushes the folder. Every failure after the temp file exists removes it, so
 * the target is either untouched or wholly replaced.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/fs.hpp"
#include "platform/input_file.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/temp_file.hpp"
#include "platform/temp_name.hpp"

namespace tolvik::platform {

std::expected<OutputFile, IoError> OutputFile::create_temp(const std::string& dir,
                                                           std::string_view prefix,
                                                           std::string_view suffix) {
  // The file starts private (0600) until a caller such as replace_with_copy sets its final mode.
  auto made = posix::create_temp_file(dir.empty() ? "." : dir, prefix, suffix, 0600);
  if (!made) return std::unexpected(made.error());
  return OutputFile(std::move(made->file), std::move(made->path));
}

std::expected<void, IoError> OutputFile::write(std::span<const char> bytes) {
  return handle_.write_all(std::string_view(bytes.data(), bytes.size()));
}

std::expected<void, IoError> OutputFile::close() {
  // Release gives up ownership, so a second close finds -1 and reports EBADF.
  int fd = handle_.release();
  if (fd < 0) return std::unexpected(io_error(EBADF));
  // The descriptor is still closed after a failed fsync, and the fsync error is the one reported.
  if (::fsync(fd) != 0) {
    IoError e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, IoError> replace_with_copy(
    const std::string& source, const std::string& target,
    const std::function<void(std::span<const char>)>& on_piece,
    const std::function<bool()>& accept) {
  struct stat st {};
  if (::stat(posix::native_path(target), &st) != 0) return std::unexpected(last_error());
  // Any non-regular target, not only a folder, is reported as EISDIR.
  if (!S_ISREG(st.st_mode)) return std::unexpected(io_error(EISDIR));
  // Root may write anything; the read-only mark still means "do not replace".
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      ::access(posix::native_path(target), W_OK) != 0) {
    return std::unexpected(io_error(EACCES));
  }
  auto in = InputFile::open(source);
  if (!in) return std::unexpected(in.error());
  // The temp file is in the target's folder, so the rename does not cross file systems.
  auto out = OutputFile::create_temp(parent_of(target), kOwnTempPrefix, kOwnTempSuffix);
  if (!out) return std::unexpected(out.error());
  if (!out) return std::unexpected(out.error());
  std::string temp = out->path();
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(posix::native_path(temp));
    return std::unexpected(e);
  };
  // Copies the permission bits along with the setuid, setgid and sticky bits.
  if (::chmod(posix::native_path(temp), st.st_mode & 07777) != 0) return fail(last_error());
  char buf[65536];
  while (true) {
    auto n = in->read(std::as_writable_bytes(std::span(buf)));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    std::span<const char> piece(buf, *n);
    // on_piece sees each piece in order, before it is written.
    if (on_piece) on_piece(piece);
    if (auto w = out->write(piece); !w) return fail(w.error());
  }
  if (auto c = out->close(); !c) return fail(c.error());
  // accept runs once the copy is on disk but before the rename; false leaves the target untouched
  // and reports ECANCELED.
  if (accept && !accept()) return fail(io_error(ECANCELED));
  if (::rename(posix::native_path(temp), posix::native_path(target)) != 0)
    return fail(last_error());
  // The rename itself reaches the disk with the folder's entry.
  std::string dir = parent_of(target);
  // A folder that cannot be opened or synced is not an error; the rename has already succeeded.
  int dfd = ::open(dir.empty() ? "." : posix::native_path(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace tolvik::platform
