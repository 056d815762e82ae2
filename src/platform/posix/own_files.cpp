#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/own_files.hpp"
#include "platform/random.hpp"

namespace tolvik::platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now, reporting the error a delayed write may surface only here.
  [[nodiscard]] bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::expected<void, IoError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string temp_name_beside(const std::string& path) {
  std::array<std::byte, 6> bytes{};
  std::uint64_t tag = 0;
  if (random_bytes(bytes)) {
    for (auto b : bytes) tag = (tag << 8) | static_cast<std::uint8_t>(b);
  } else {
    tag = static_cast<std::uint64_t>(::getpid());
  }
  return join(parent_of(path), fmt::format(".{}.{:012x}.tmp", file_name_of(path), tag));
}

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<void, IoError> write_file_atomic(const std::string& path, std::string_view content) {
  mode_t mode = 0666;  // narrowed by the umask for a new file
  bool keep_mode = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error(EISDIR));
    // Root may write anything; the read-only mark still means "do not replace".
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
      return std::unexpected(io_error(EACCES));
    }
    mode = st.st_mode & 07777;
    keep_mode = true;
  }
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp = temp_name_beside(path);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (raw < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (raw < 0) return std::unexpected(io_error(EEXIST));
  Fd fd(raw);
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    ::unlink(temp.c_str());
    return std::unexpected(e);
  };
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return fail(last_error());
  if (auto w = write_all(fd.get(), content); !w) return fail(w.error());
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (!fd.close()) return fail(last_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_error());
  return {};
}

std::expected<void, IoError> rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
