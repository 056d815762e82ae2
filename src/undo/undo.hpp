// The undo history: records of the batches that changed the user's files, newest last,
// at most 50, in memory only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "json/json.hpp"

namespace tolvik::undo {

struct UndoItem {
  std::string original_path;
  std::string new_path;
};
constexpr auto tolvik_record(json::Tag<UndoItem>) {
  return json::record("UndoItem", json::field("original_path", &UndoItem::original_path),
                      json::field("new_path", &UndoItem::new_path));
}

struct UndoRecord {
  std::string id;         // random version-4 UUID, lower case
  std::string timestamp;  // "YYYY-MM-DD HH:MM:SS" UTC
  std::string operation;  // "rename", "image_process" or "file_move"
  json::Value data;       // {"renames"|"processed"|"moves": [UndoItem...]}
};

struct UndoState {
  std::vector<UndoRecord> records;  // oldest first
};

inline constexpr std::size_t kMaxRecords = 50;

// The key of `data` for an operation: "renames", "processed" or "moves".
[[nodiscard]] std::string_view data_key(std::string_view operation);

// Builds the `data` object of a record: {key: [items...]}.
[[nodiscard]] json::Value make_data(std::string_view operation, const std::vector<UndoItem>& items);

// Appends a record (dropping the oldest beyond 50) and returns its id. Cannot fail.
std::string push_undo(commands::State<UndoState>& state, std::string operation, json::Value data);

// A random version-4 UUID in its 36-character lower-case form.
[[nodiscard]] std::string new_uuid();

}  // namespace tolvik::undo
