// UTF-8 text to the UTF-16 the wide Windows calls take, and back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform::win32 {

inline std::wstring to_wide(std::string_view text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A path as the wide calls take it. Text holding U+0000 would be cut short there and name another
// file, so it becomes L"", which every path call refuses: such a path names no file.
inline std::wstring to_wide_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return {};
  return to_wide(path);
}

inline std::string to_utf8(std::wstring_view text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

inline IoError last_win32_error() { return io_error(static_cast<int>(GetLastError())); }

}  // namespace tolvik::platform::win32
