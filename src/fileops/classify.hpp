// Category folder names of classify-move: by extension, by UTC last-write date, by size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_time.hpp"

namespace tolvik::fileops {

// The extension of the last segment of `path` (text after its last "."), or nullopt when it
// has none (no ".", or a segment that begins with its only ".").
[[nodiscard]] std::optional<std::string> extension_of(std::string_view path);

// "images", "videos", "audio", "documents", "archives" or "others", by the lower-cased
// extension of `path`.
[[nodiscard]] std::string_view type_category(std::string_view path);

// The UTC date of `time` as YYYY-MM-DD, or "unknown" for a time before 1970 or none.
[[nodiscard]] std::string date_category(std::optional<platform::FileTime> time);

// "small" under 1 MiB or when unknown, "medium" under 10 MiB, "large" from 10 MiB.
[[nodiscard]] std::string_view size_category(std::optional<std::uint64_t> size);

// `text` in lower case by the full Unicode mapping.
[[nodiscard]] std::string to_lower(std::string_view text);

// The category of the file at `path` for the rule `by` ("type", "date", "size"; any other
// text gives "others"). Reads the file's metadata for "date" and "size".
[[nodiscard]] std::string category_of(std::string_view by, const std::string& path);

}  // namespace tolvik::fileops
