// Which file a path names, so that two paths can be told to lead to the same file (hard
// links, or names that differ only in case on a case-insensitive file system).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace tolvik::platform {

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of the entry at `path` itself (a link is not followed); nullopt when nothing
// can be read there.
[[nodiscard]] std::optional<FileId> file_id(const std::string& path);

// A file as it was written: its identity, size and modification time. A file that still has
// the same stamp has not been replaced or rewritten since.
struct FileStamp {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the entry at `path` itself (a link is not followed); nullopt when nothing can be
// read there.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::string& path);

// True when the file at `path` (links followed) is read-only: no write permission bit here,
// the read-only attribute on Windows. False when nothing can be read there.
[[nodiscard]] bool is_read_only(const std::string& path);

}  // namespace tolvik::platform

template <>
struct std::hash<tolvik::platform::FileId> {
  std::size_t operator()(const tolvik::platform::FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};
