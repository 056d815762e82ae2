#include <windows.h>

#include "platform/attributes.hpp"
#include "platform/win32/wide.hpp"

namespace tolvik::platform {

namespace {

// Turns one attribute bit on or off and keeps every other attribute the file has.
std::expected<void, IoError> set_attribute_bit(const std::string& path, DWORD bit, bool on,
                                               bool skip_folders_and_links) {
  const std::wstring wide = win32::to_wide_path(path);
  const DWORD old = GetFileAttributesW(wide.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return std::unexpected(win32::last_win32_error());
  if (skip_folders_and_links &&
      (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return {};
  }
  DWORD attributes = on ? old | bit : old & ~bit;
  if (attributes == old) return {};
  // Bits that the call cannot set are left out; none left means "normal".
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                    FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED |
                                    FILE_ATTRIBUTE_SPARSE_FILE);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(wide.c_str(), attributes)) {
    return std::unexpected(win32::last_win32_error());
  }
  return {};
}

}  // namespace

std::expected<void, IoError> set_read_only(const std::string& path, bool read_only) {
  return set_attribute_bit(path, FILE_ATTRIBUTE_READONLY, read_only, true);
}

bool has_hidden_attribute() { return true; }

std::expected<void, IoError> set_hidden(const std::string& path, bool hidden) {
  return set_attribute_bit(path, FILE_ATTRIBUTE_HIDDEN, hidden, false);
}

}  // namespace tolvik::platform
