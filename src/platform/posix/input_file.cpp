#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/input_file.hpp"
#include "platform/posix/regular_file.hpp"

namespace tolvik::platform {

std::expected<InputFile, IoError> InputFile::open(const std::string& path) {
  auto handle = posix::open_regular(path, O_RDONLY);
  if (!handle) return std::unexpected(handle.error());
  // Doubles the kernel's read-ahead; the file is read once from start to end.
  (void)::posix_fadvise(handle->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return InputFile(std::move(*handle));
}

std::expected<std::size_t, IoError> InputFile::read(std::span<std::byte> buffer) {
  while (true) {
    ssize_t n = ::read(handle_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<std::string, IoError> InputFile::read_to_end(std::uint64_t max_bytes) {
  std::string out;
  struct stat st {};
  if (::fstat(handle_.get(), &st) == 0 && st.st_size > 0) {
    // Refused before anything is read or reserved: a sparse file may claim any size.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
      return std::unexpected(io_error(EFBIG));
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::byte buf[65536];
  while (true) {
    auto n = read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // The file may grow while it is read.
    if (*n > max_bytes - out.size()) return std::unexpected(io_error(EFBIG));
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
}

}  // namespace tolvik::platform
