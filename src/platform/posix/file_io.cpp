/*
 * Reads whole files and replaces files atomically. The new content goes to a uniquely named temp
 * file beside the target, is flushed to disk, and is then renamed over the target. Fd closes its
 * descriptor when its scope ends, so early returns leak nothing. On any failure the temp file is
 * unlinked and the target stays as it was.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace tolvik::platform {

namespace {

// Closes its descriptor on scope exit; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temp_name_for(const std::string& path) {
  // Eight random bytes give a 16-hex-digit suffix, such as "out.txt.tmp-3fa9…".
  std::array<std::byte, 8> bytes{};
  if (!random_bytes(bytes)) {
    // A clash only makes O_EXCL fail; the process id keeps it unlikely.
    return fmt::format("{}.tmp-{}", path, ::getpid());
  }
  std::string hex;
  for (auto b : bytes) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
  return fmt::format("{}.tmp-{}", path, hex);
}

}  // namespace

std::expected<std::string, IoError> read_file(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A read of 0 bytes is the end of the file; EINTR is retried above.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<void, IoError> write_file_atomic(const std::string& path,
                                               const std::string& content) {
  // The temp name is the path plus a suffix, so the temp file sits in the same folder and the
  // rename stays on one file system.
  std::string temp = temp_name_for(path);
  IoError failure;
  {
    // O_EXCL refuses an existing file at the temp name instead of writing into it.
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (f.fd < 0) return std::unexpected(last_error());
    std::size_t done = 0;
    bool ok = true;
    while (done < content.size()) {
      ssize_t n = ::write(f.fd, content.data() + done, content.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename makes the name point at it.
    if (ok && ::fsync(f.fd) != 0) ok = false;
    if (!ok) failure = last_error();
    if (ok) {
      // The member is cleared first so Fd's destructor does not close the descriptor again, and a
      // close error can be reported.
      int fd = f.fd;
      f.fd = -1;
      if (::close(fd) != 0) {
        ok = false;
        failure = last_error();
      }
    }
    if (ok) {
      if (::rename(temp.c_str(), path.c_str()) == 0) return {};
      failure = last_error();
    }
  }
  ::unlink(temp.c_str());
  return std::unexpected(failure);
}

// An existing file at `to` is replaced.
std::expected<void, IoError> rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
