#include "platform/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/fs.hpp"
#include "platform/input_file.hpp"
#include "platform/posix/temp_file.hpp"

namespace tolvik::platform {

std::expected<OutputFile, IoError> OutputFile::create_temp(const std::string& dir,
                                                           std::string_view prefix) {
  auto made = posix::create_temp_file(dir.empty() ? "." : dir, prefix, {}, 0600);
  if (!made) return std::unexpected(made.error());
  return OutputFile(std::move(made->file), std::move(made->path));
}

std::expected<void, IoError> OutputFile::write(std::span<const char> bytes) {
  return handle_.write_all(std::string_view(bytes.data(), bytes.size()));
}

std::expected<void, IoError> OutputFile::close() {
  int fd = handle_.release();
  if (fd < 0) return std::unexpected(io_error(EBADF));
  if (::fsync(fd) != 0) {
    IoError e = last_error();
    ::close(fd);
    return std::unexpected(e);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, IoError> replace_with_copy(const std::string& source,
                                               const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(io_error(EISDIR));
  auto in = InputFile::open(source);
  if (!in) return std::unexpected(in.error());
  auto out = OutputFile::create_temp(parent_of(target), "." + file_name_of(target) + ".new.");
  if (!out) return std::unexpected(out.error());
  std::string temp = out->path();
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(e);
  };
  if (::chmod(temp.c_str(), st.st_mode & 07777) != 0) return fail(last_error());
  char buf[65536];
  while (true) {
    auto n = in->read(std::as_writable_bytes(std::span(buf)));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (auto w = out->write(std::span<const char>(buf, *n)); !w) return fail(w.error());
  }
  if (auto c = out->close(); !c) return fail(c.error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
  // The rename itself reaches the disk with the folder's entry.
  std::string dir = parent_of(target);
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace tolvik::platform
