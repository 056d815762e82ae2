// File attributes in the Windows sense (read-only, hidden), mapped onto what this system has.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

inline constexpr std::uint32_t kAttributeReadOnly = 1;
inline constexpr std::uint32_t kAttributeHidden = 2;

// Sets the attribute set of `path` to exactly `attributes` (kAttribute* bits). On Windows
// every other settable attribute is cleared. On POSIX, where files have no hidden attribute,
// read-only removes every write permission bit of a file and leaves a folder unchanged, and
// nothing else changes; hidden does nothing.
[[nodiscard]] std::expected<void, IoError> set_file_attributes(const std::string& path,
                                                               std::uint32_t attributes);

}  // namespace tolvik::platform
