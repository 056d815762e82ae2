// The rename batch: the preview of every file's new name with what would stop it, and the
// execution in two phases through temporary names, renaming nothing over anything.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "commands/file_list.hpp"
#include "json/record.hpp"
#include "platform/error.hpp"
#include "rules/rule.hpp"
#include "undo/undo.hpp"

namespace tolvik::rename {

struct RenamePreviewItem {
  std::string original_name;
  std::string new_name;
  std::string path;
  bool conflict = false;
  std::optional<std::string> error;
};
constexpr auto tolvik_record(json::Tag<RenamePreviewItem>) {
  return json::record("RenamePreviewItem",
                      json::field("original_name", &RenamePreviewItem::original_name),
                      json::field("new_name", &RenamePreviewItem::new_name),
                      json::field("path", &RenamePreviewItem::path),
                      json::field("conflict", &RenamePreviewItem::conflict),
                      json::field("error", &RenamePreviewItem::error));
}

struct RenamePreview {
  std::vector<RenamePreviewItem> items;
  std::uint64_t conflicts = 0;
  std::vector<std::string> errors;
};
constexpr auto tolvik_record(json::Tag<RenamePreview>) {
  return json::record("RenamePreview", json::field("items", &RenamePreview::items),
                      json::field("conflicts", &RenamePreview::conflicts),
                      json::field("errors", &RenamePreview::errors));
}

// A target path may have at most this many code points.
inline constexpr std::size_t kMaxPathChars = 260;

// The folder a file is renamed in: its path without the last component ("" for a bare name,
// "." for a root).
[[nodiscard]] std::string folder_of(const std::string& path);

// "__tolvik_tmp_<index>__<name>".
[[nodiscard]] std::string temporary_name(std::uint64_t index, const std::string& name);

// Every file's new name and what would stop its rename; never looks at the disk.
[[nodiscard]] RenamePreview build_rename_preview(const commands::PairList& files,
                                                 const rules::RuleChain& chain);
[[nodiscard]] RenamePreview build_rename_preview(const commands::PairList& files,
                                                 const std::vector<rules::Rule>& rules);

// The reply of "preview_rename": the compact JSON of the preview, written straight from the
// chain's results (the same bytes as writing build_rename_preview's record).
[[nodiscard]] json::RawJson preview_reply(const commands::PairList& files,
                                          const std::vector<rules::Rule>& rules);

using RenamedPairs = std::vector<std::pair<std::string, std::string>>;

// Renames every file, or none: a refused batch touches nothing, and a batch that stops midway
// moves the files already moved back (newest first, never replacing) before it fails. A
// complete batch pushes a "rename" record into `undo` and returns [old path, new path] pairs.
// Each file counts as done once it has its final name.
[[nodiscard]] commands::AppResult<RenamedPairs> execute_rename(
    const commands::PairList& files, const std::vector<rules::Rule>& rules,
    commands::State<undo::UndoState>& undo,
    commands::Progress& progress = commands::Progress::silent());

namespace detail {
// The one move every step of a batch makes, a rename that never replaces. Tests pass one that
// fails where a disk cannot be made to fail on cue (a roll-back's own move).
using Move =
    std::function<std::expected<void, platform::IoError>(const std::string&, const std::string&)>;
[[nodiscard]] commands::AppResult<RenamedPairs> execute_rename(
    const commands::PairList& files, const std::vector<rules::Rule>& rules,
    commands::State<undo::UndoState>& undo, const Move& move,
    commands::Progress& progress = commands::Progress::silent());
}  // namespace detail

}  // namespace tolvik::rename
