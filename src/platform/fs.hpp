// File-system calls the batches share: a rename that never replaces, and metadata queries.
// Paths are UTF-8 text here; the conversion to the system's form happens in the backend, where a
// path holding U+0000 names no file: every call fails on it as on a missing file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tolvik::platform {

// Moves `from` to `to`, files and folders alike, failing (EEXIST) when anything stands at
// `to`; never replaces. Uses the file system's atomic no-replace rename where it has one.
[[nodiscard]] std::expected<void, IoError> rename_noreplace(const std::string& from,
                                                            const std::string& to);

enum class EntryKind { File, Directory, Symlink, Other };

// The kind of entry at `path`, following links or not; nullopt when it cannot be read.
[[nodiscard]] std::optional<EntryKind> entry_kind(const std::string& path, bool follow_links);

// True when anything (a dangling link included) stands at `path`.
[[nodiscard]] bool path_taken(const std::string& path);

// Size in bytes of what `path` names (links followed); nullopt when unreadable.
[[nodiscard]] std::optional<std::uint64_t> file_size(const std::string& path);

// True when both paths name the same existing file (same device and inode).
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// The names of the entries of folder `dir`, "." and ".." left out, in no particular order;
// nullopt when it cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> list_dir(const std::string& dir);

// Creates `path` and every missing parent; an existing folder is fine.
[[nodiscard]] std::expected<void, IoError> create_dir_all(const std::string& path);

// The folder part of `path` ("" for a bare name), and `dir` + separator + `name`
// (no second separator when `dir` already ends in one; `name` alone when `dir` is empty).
[[nodiscard]] std::string parent_of(const std::string& path);
[[nodiscard]] std::string file_name_of(const std::string& path);
[[nodiscard]] std::string join(const std::string& dir, const std::string& name);

// `prefix` followed by `name`, with `name` cut (at a UTF-8 character boundary) where the whole
// would pass the file system's limit for one path component, so an internal temporary name
// fits wherever the name itself does. A name holding U+0000 is never cut, so it still names no
// file.
[[nodiscard]] std::string fit_component(std::string_view prefix, std::string_view name);

// The last component of `path` that names something: trailing separators and "." components
// are skipped ("a/b/." gives "b"); empty when none is left (a root, "", "."). ".." stays "..".
[[nodiscard]] std::string_view last_component(std::string_view path);

// True when `path` starts from a root rather than from the working folder.
[[nodiscard]] bool is_absolute(std::string_view path);

// `path` with "." components and repeated separators removed and "x/.." pairs folded, without
// looking at the file system, so "a/./b.png" and "a//b.png" become "a/b.png".
[[nodiscard]] std::string normalize_lexically(const std::string& path);

// Text of a path for the page: each maximal invalid UTF-8 sequence becomes one U+FFFD.
[[nodiscard]] std::string to_display(const std::string& raw);

}  // namespace tolvik::platform
