// File attributes in the Windows sense (read-only, hidden), mapped onto what this system has.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

// Makes the file at `path` read-only (true: every write permission removed) or writable again
// for its owner (false); its other attributes stay. Folders and symbolic links are left as
// they are, with success: a folder's read-only bit protects nothing inside it, and a link's
// target may lie in any other folder. Fails with the system's error.
[[nodiscard]] std::expected<void, IoError> set_read_only(const std::string& path, bool read_only);

// Whether files on this system carry a hidden attribute (Windows); here a name that begins
// with a dot is what hides a file.
[[nodiscard]] bool has_hidden_attribute();

// Sets or clears the hidden attribute of `path`, keeping its other attributes. Fails with the
// system's error, and always where has_hidden_attribute() is false.
[[nodiscard]] std::expected<void, IoError> set_hidden(const std::string& path, bool hidden);

}  // namespace tolvik::platform
