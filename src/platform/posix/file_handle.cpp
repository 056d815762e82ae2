/*
 * FileHandle owns a descriptor, with -1 meaning none, and writes whole buffers through it.
 */
#include "platform/file_handle.hpp"

#include <unistd.h>

#include <cerrno>

namespace tolvik::platform {

void FileHandle::reset() {
  // The member is set to -1 before the close, so a second reset closes nothing.
  if (native_ >= 0) ::close(std::exchange(native_, -1));
}

std::expected<void, IoError> FileHandle::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(native_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    // A zero-byte write would make the loop spin forever, so it is reported as EIO.
    if (n == 0) return std::unexpected(io_error(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tolvik::platform
