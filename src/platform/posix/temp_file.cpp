#include "platform/posix/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/random.hpp"

namespace tolvik::platform::posix {

namespace {

// A fixed-length name, so a temporary file fits wherever the final name does not.
std::string temp_path_beside(const std::string& path) {
  static std::atomic<std::uint32_t> counter{0};
  std::array<std::byte, 8> bytes{};
  std::uint64_t tag = 0;
  if (random_bytes(bytes)) {
    for (auto b : bytes) tag = (tag << 8) | static_cast<std::uint8_t>(b);
  } else {
    tag = static_cast<std::uint64_t>(::getpid()) << 32;
  }
  tag ^= counter++;
  return join(parent_of(path), fmt::format(".tolvik-{:016x}.tmp", tag));
}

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

}  // namespace

std::expected<void, IoError> write_through_temp(const std::string& path, std::string_view content,
                                                const TempWrite& how) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temp_path_beside(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, how.mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (fd < 0) return std::unexpected(io_error(EEXIST));
  auto fail = [&](IoError e) -> std::expected<void, IoError> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  if (how.exact_mode && ::fchmod(fd, how.mode) != 0) return fail(last_error());
  if (auto w = write_all(fd, content); !w) return fail(w.error());
  if (how.sync && ::fsync(fd) != 0) return fail(last_error());
  // What stands in the file is what takes the final name: a short file never does.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_error());
  if (static_cast<std::uint64_t>(st.st_size) != content.size()) {
    return fail(io_error(fmt::format("临时文件大小不符: 写入 {} 字节, 文件有 {} 字节",
                                     content.size(), static_cast<std::uint64_t>(st.st_size))));
  }
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(last_error());
  if (how.replace) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_error());
  } else if (auto placed = rename_noreplace(temp, path); !placed) {
    return fail(placed.error());
  }
  return {};
}

}  // namespace tolvik::platform::posix
