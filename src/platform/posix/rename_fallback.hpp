// The no-replace rename for file systems without renameat2's RENAME_NOREPLACE: link + unlink
// for files, a checked rename for folders and where hard links are refused. Declared apart so
// that tests can run it on any file system.
#pragma once

#include <expected>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

[[nodiscard]] std::expected<void, IoError> rename_noreplace_fallback(const std::string& from,
                                                                     const std::string& to);

}  // namespace tolvik::platform
