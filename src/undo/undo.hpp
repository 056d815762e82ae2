// The undo history: records of the batches that changed the user's files, newest last,
// at most 50, in memory only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "json/value.hpp"
#include "platform/file_identity.hpp"
#include "platform/trash.hpp"

namespace tolvik::undo {

struct UndoItem {
  std::string original_path;
  std::string new_path;
  // Not part of the JSON form: what the batch left behind, so that an undo acts on those files
  // alone.
  std::optional<platform::FileId> moved = {};       // Rename, FileMove: the file the batch moved
  std::optional<platform::FileStamp> written = {};  // ImageProcess: the output as written
  // ImageProcess, an output written in place of its source: the source, kept in the trash.
  std::optional<platform::TrashedFile> kept = {};
  platform::FileId kept_id = {};
};
constexpr auto tolvik_record(json::Tag<UndoItem>) {
  return json::record("UndoItem", json::field("original_path", &UndoItem::original_path),
                      json::field("new_path", &UndoItem::new_path));
}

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

  // The record's data as JSON: {data_key: [UndoItem...]}.
  [[nodiscard]] json::Value data() const;
};

struct UndoState {
  std::vector<UndoRecord> records;  // oldest first
};

inline constexpr std::size_t kMaxRecords = 50;

// Appends a record (dropping the oldest beyond 50) and returns its id. Cannot fail. A moved
// file's identity, when the item does not carry it, is read at its new path now, right after
// the batch put it there.
std::string push_undo(commands::State<UndoState>& state, UndoOperation operation,
                      std::vector<UndoItem> items);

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

// A file the undo moved back: from where it stood to where it is now (nullopt: removed, or put
// in the trash).
struct UndoRestored {
  std::string from;
  std::optional<std::string> to;
};
constexpr auto tolvik_record(json::Tag<UndoRestored>) {
  return json::record("UndoRestored", json::field("from", &UndoRestored::from),
                      json::field("to", &UndoRestored::to));
}

// A file the undo could not restore, and why.
struct UndoFailure {
  std::string error;
  std::string path;
};
constexpr auto tolvik_record(json::Tag<UndoFailure>) {
  return json::record("UndoFailure", json::field("error", &UndoFailure::error),
                      json::field("path", &UndoFailure::path));
}

// What an undo did; members in name order, as the system's JSON objects are.
struct UndoOutcome {
  std::vector<UndoFailure> failed;
  std::vector<UndoRestored> restored;
};
constexpr auto tolvik_record(json::Tag<UndoOutcome>) {
  return json::record("UndoOutcome", json::field("failed", &UndoOutcome::failed),
                      json::field("restored", &UndoOutcome::restored));
}

// Reverses and removes the record `id`; nullopt when there is none. A step that cannot be done
// is skipped, its file left as it is, and reported in `failed`.
[[nodiscard]] std::optional<UndoOutcome> undo_operation(commands::State<UndoState>& state,
                                                        std::string_view id);

// Reverses one record's items: moves back (Rename, FileMove) the files that are still the ones
// the batch moved; for ImageProcess removes the outputs the batch created and, where an output
// replaced its source, puts the output in the trash and the source back, each only while the
// output is still the file the batch wrote. Nothing is replaced that is not part of the record.
[[nodiscard]] UndoOutcome reverse(const UndoRecord& record);

}  // namespace tolvik::undo
