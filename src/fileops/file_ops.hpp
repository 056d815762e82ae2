// The file-operation batch: classify-move, checksum and attribute changes over a file list.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "commands/file_list.hpp"
#include "json/record.hpp"
#include "undo/undo.hpp"

namespace tolvik::fileops {

struct ClassifyMove {
  std::string by;  // "type", "date" or "size"; anything else puts every file in "others"
  std::string destination;
};
constexpr auto tolvik_record(json::Tag<ClassifyMove>) {
  return json::record("ClassifyMove", json::field("by", &ClassifyMove::by),
                      json::field("destination", &ClassifyMove::destination))
      .tagged_as("classify_move");
}

struct Checksum {
  std::string algorithm;  // "md5", "sha1" or "sha256"
};
constexpr auto tolvik_record(json::Tag<Checksum>) {
  return json::record("Checksum", json::field("algorithm", &Checksum::algorithm))
      .tagged_as("checksum");
}

struct ModifyAttributes {
  // "2026-12-06 10:00:00" in local time ("T" for the blank, seconds optional); null or empty:
  // unchanged.
  std::optional<std::string> created_date;
  std::optional<std::string> modified_date;
  std::optional<bool> read_only;  // false: writable again for the owner
  std::optional<bool> hidden;
};
constexpr auto tolvik_record(json::Tag<ModifyAttributes>) {
  return json::record("ModifyAttributes",
                      json::field("created_date", &ModifyAttributes::created_date),
                      json::field("modified_date", &ModifyAttributes::modified_date),
                      json::field("read_only", &ModifyAttributes::read_only),
                      json::field("hidden", &ModifyAttributes::hidden))
      .tagged_as("modify_attributes");
}

using FileOp = std::variant<ClassifyMove, Checksum, ModifyAttributes>;
constexpr auto tolvik_tagged(json::Tag<FileOp>) {
  return json::tagged<FileOp>("FileOp", "type", false);
}

struct FileOpResult {
  std::string path;
  std::optional<std::string> new_path;  // a successful move's target
  std::optional<std::string> error;     // why a move or an attribute change failed
  std::optional<std::string> checksum;  // lower-case hexadecimal digest
};
constexpr auto tolvik_record(json::Tag<FileOpResult>) {
  return json::record("FileOpResult", json::field("path", &FileOpResult::path),
                      json::field("new_path", &FileOpResult::new_path),
                      json::field("error", &FileOpResult::error),
                      json::field("checksum", &FileOpResult::checksum));
}

// Runs every operation over every file in order: operations × files results. Fails as a whole
// when a destination or category folder cannot be made, a file cannot be read for its
// checksum, or the algorithm is unknown; what was done before stays done. A move or an
// attribute change that fails is that file's error, and the batch goes on. Pushes a
// "file_move" undo record when everything succeeded and at least one file moved.
[[nodiscard]] commands::AppResult<std::vector<FileOpResult>> execute_file_ops(
    commands::State<undo::UndoState>& undo_state, const commands::PairList& files,
    const std::vector<FileOp>& ops);

}  // namespace tolvik::fileops
