// The names of the program's transient entries, in one place: where a batch sets a file aside
// while files change places, and what a new file is written under before it takes its name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvik::platform {

// What an entry set aside is there for: a rename batch between its phases, or an undo step.
enum class AsidePurpose { Rename, Undo };

// "__tolvik_tmp_<index>__<name>" (Rename) or "__tolvik_undo_<index>__<name>" (Undo), with
// `name` cut at a character boundary where the whole would pass one component's limit.
[[nodiscard]] std::string aside_name(AsidePurpose purpose, std::uint64_t index,
                                     std::string_view name);

// A path in `dir` (joined as join() does) for a new file: `prefix`, 16 random hexadecimal
// digits, `suffix`. Two calls never give the same name in one process; the caller creates it
// exclusively and tries another when it exists.
[[nodiscard]] std::string random_temp_path(const std::string& dir, std::string_view prefix,
                                           std::string_view suffix = {});

// True when `name` is one that random_temp_path gives for `prefix` and `suffix`.
[[nodiscard]] bool is_temp_name(std::string_view name, std::string_view prefix,
                                std::string_view suffix = {});

// What a file written through a temporary file beside it is named until it takes its place:
// kOwnTempPrefix, the random digits, kOwnTempSuffix.
inline constexpr std::string_view kOwnTempPrefix = ".tolvik-";
inline constexpr std::string_view kOwnTempSuffix = ".tmp";

}  // namespace tolvik::platform
