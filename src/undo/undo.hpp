// The undo history: records of the batches that changed the user's files, newest last,
// at most 50, in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/progress.hpp"
#include "json/value.hpp"
#include "platform/file_identity.hpp"

namespace tolvik::undo {

struct UndoItem {
  std::string original_path;
  std::string new_path;
};
constexpr auto tolvik_record(json::Tag<UndoItem>) {
  return json::record("UndoItem", json::field("original_path", &UndoItem::original_path),
                      json::field("new_path", &UndoItem::new_path));
}

// The files an image batch created, by the path in their item, as they were written.
using WrittenFiles = std::unordered_map<std::string, platform::FileStamp>;

// The kind of batch a record reverses.
enum class UndoOperation { Rename, ImageProcess, FileMove };

// The operation's name as replied ("rename", "image_process", "file_move").
[[nodiscard]] std::string_view operation_name(UndoOperation operation);

// The member of the record's data that holds its items: "renames", "processed" or "moves".
[[nodiscard]] std::string_view data_key(UndoOperation operation);

struct UndoRecord {
  std::string id;         // random version-4 UUID, lower case
  std::string timestamp;  // "YYYY-MM-DD HH:MM:SS" UTC
  UndoOperation operation = UndoOperation::Rename;
  std::vector<UndoItem> items;
  WrittenFiles written;  // ImageProcess: only these are deleted, and only while unchanged

  // The record's data as JSON: {data_key: [UndoItem...]}.
  [[nodiscard]] json::Value data() const;
};

struct UndoState {
  std::vector<UndoRecord> records;  // oldest first
};

inline constexpr std::size_t kMaxRecords = 50;

// Appends a record (dropping the oldest beyond 50) and returns its id. Cannot fail.
std::string push_undo(commands::State<UndoState>& state, UndoOperation operation,
                      std::vector<UndoItem> items, WrittenFiles written = {});

// One line of the history as `list_undo` shows it.
struct UndoSummary {
  std::string id;
  std::string timestamp;
  std::string operation;
  std::uint64_t file_count = 0;
  std::string description;  // "重命名 3 个文件", ...
};
constexpr auto tolvik_record(json::Tag<UndoSummary>) {
  return json::record("UndoSummary", json::field("id", &UndoSummary::id),
                      json::field("timestamp", &UndoSummary::timestamp),
                      json::field("operation", &UndoSummary::operation),
                      json::field("file_count", &UndoSummary::file_count),
                      json::field("description", &UndoSummary::description));
}

// The history, newest first.
[[nodiscard]] std::vector<UndoSummary> list_undo(commands::State<UndoState>& state);

// Reverses and removes the record `id`; false when there is none. File-system failures are
// not reported: a step that cannot be done is skipped and the file stays where it is.
[[nodiscard]] bool undo_operation(commands::State<UndoState>& state, std::string_view id,
                                  commands::Progress& progress = commands::Progress::silent());

// Reverses one record's items: moves back (Rename, FileMove) or deletes the outputs
// (ImageProcess) that are still the files the batch wrote. Moves never replace a file that
// is not part of the record.
void reverse(const UndoRecord& record, commands::Progress& progress = commands::Progress::silent());

}  // namespace tolvik::undo
