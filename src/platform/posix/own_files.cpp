#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_file.hpp"
#include "platform/own_files.hpp"
#include "platform/posix/temp_file.hpp"

namespace tolvik::platform {

std::expected<std::string, IoError> read_whole_file(const std::string& path) {
  auto file = InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  return file->read_to_end();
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
  return posix::write_through_temp(path, content, {mode, keep_mode, true, true});
}

std::expected<void, IoError> rename_replacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace tolvik::platform
