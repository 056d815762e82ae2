// The one place where a path's UTF-8 text becomes the system's form: every system call of the
// POSIX backend takes its paths through native_path().
#pragma once

#include <string>

namespace tolvik::platform::posix {

// `path` as the system takes it: the same bytes, ended by NUL. Text holding U+0000 would be cut
// short at it and name another file (a prefix of the path), so it becomes "", which every path
// call refuses as missing (ENOENT): such a path names no file.
[[nodiscard]] inline const char* native_path(const std::string& path) {
  return path.find('\0') == std::string::npos ? path.c_str() : "";
}

}  // namespace tolvik::platform::posix
