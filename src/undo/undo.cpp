#include "undo/undo.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/file_identity.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"
#include "text/utc_time.hpp"

namespace tolvik::undo {

std::string_view data_key(std::string_view operation) {
  if (operation == "rename") return "renames";
  if (operation == "image_process") return "processed";
  if (operation == "file_move") return "moves";
  return {};
}

json::Value make_data(std::string_view operation, const std::vector<UndoItem>& items) {
  json::Value list = json::Value::array();
  for (const auto& item : items) {
    list.push_back({{"original_path", item.original_path}, {"new_path", item.new_path}});
  }
  return json::Value{{std::string(data_key(operation)), std::move(list)}};
}

namespace {

std::string utc_timestamp() {
  return text::utc_date_time(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

std::string push_undo(commands::State<UndoState>& state, std::string operation, json::Value data) {
  UndoRecord record{platform::uuid_v4(), utc_timestamp(), std::move(operation), std::move(data)};
  std::string id = record.id;
  auto locked = state.lock();
  locked->records.push_back(std::move(record));
  if (locked->records.size() > kMaxRecords) locked->records.erase(locked->records.begin());
  return id;
}

}  // namespace tolvik::undo

namespace tolvik::undo {

namespace {

std::string_view description_prefix(std::string_view operation) {
  if (operation == "rename") return "重命名 ";
  if (operation == "image_process") return "图片处理 ";
  if (operation == "file_move") return "文件移动 ";
  return {};
}

const json::Value* items_of(const UndoRecord& record) {
  auto key = data_key(record.operation);
  if (key.empty() || !record.data.is_object()) return nullptr;
  auto it = record.data.find(std::string(key));
  if (it == record.data.end() || !it->is_array()) return nullptr;
  return &*it;
}

std::string text_member(const json::Value& item, const char* key) {
  if (!item.is_object()) return {};
  auto it = item.find(key);
  if (it == item.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Moves every file back whose old path is free, or held by another file of the same record
// (a shift or a swap): those holders step aside to temporary names first. An item whose old
// path is held by a file outside the record is skipped, and so is every item that waits for
// a skipped one; no file is replaced.
void reverse_moves(const json::Value& items) {
  struct Step {
    std::string original;
    std::string moved_to;               // where the batch put the file
    std::string current;                // where it is now
    std::optional<std::size_t> holder;  // the record's file standing at `original`
    bool blocked = false;
    bool steps_aside = false;
  };
  std::vector<Step> steps;
  std::unordered_map<platform::FileId, std::size_t> by_id;
  for (const auto& item : items) {
    Step s{text_member(item, "original_path"), text_member(item, "new_path"), {}, {}, false, false};
    s.current = s.moved_to;
    if (s.original.empty() || s.current.empty() || s.original == s.current) continue;
    auto id = platform::file_id(s.current);
    if (!id) continue;  // gone since the batch
    by_id.emplace(*id, steps.size());
    steps.push_back(std::move(s));
  }

  std::vector<std::vector<std::size_t>> waiting(steps.size());
  std::vector<std::size_t> blocked;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto occupant = platform::file_id(steps[i].original);
    if (!occupant) continue;
    auto it = by_id.find(*occupant);
    if (it == by_id.end()) {
      steps[i].blocked = true;
      blocked.push_back(i);
    } else {
      steps[i].holder = it->second;
      if (it->second != i) waiting[it->second].push_back(i);
    }
  }
  while (!blocked.empty()) {
    std::size_t j = blocked.back();
    blocked.pop_back();
    for (std::size_t i : waiting[j]) {
      if (!steps[i].blocked) {
        steps[i].blocked = true;
        blocked.push_back(i);
      }
    }
  }

  for (const auto& s : steps) {
    if (!s.blocked && s.holder) steps[*s.holder].steps_aside = true;
  }
  for (std::size_t j = 0; j < steps.size(); ++j) {
    if (!steps[j].steps_aside) continue;
    const auto& from = steps[j].current;
    auto aside =
        platform::join(platform::parent_of(from),
                       fmt::format("__tolvik_undo_{}__{}", j, platform::file_name_of(from)));
    if (platform::rename_noreplace(from, aside)) steps[j].current = std::move(aside);
  }

  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].blocked) continue;
    if (platform::rename_noreplace(steps[i].current, steps[i].original)) continue;
    if (steps[i].current != steps[i].moved_to) {
      // Not left under a temporary name: back to where the batch put it.
      (void)platform::rename_noreplace(steps[i].current, steps[i].moved_to);
    }
  }
}

}  // namespace

void reverse(const UndoRecord& record) {
  const json::Value* items = items_of(record);
  if (!items) return;
  if (record.operation == "image_process") {
    for (const auto& item : *items) {
      auto path = text_member(item, "new_path");
      if (!path.empty()) (void)platform::remove_file(path);
    }
    return;
  }
  reverse_moves(*items);
}

std::vector<UndoSummary> list_undo(commands::State<UndoState>& state) {
  std::vector<UndoSummary> out;
  auto locked = state.lock();
  out.reserve(locked->records.size());
  for (auto it = locked->records.rbegin(); it != locked->records.rend(); ++it) {
    const json::Value* items = items_of(*it);
    std::uint64_t count = items ? items->size() : 0;
    out.push_back({it->id, it->timestamp, it->operation, count,
                   fmt::format("{}{} 个文件", description_prefix(it->operation), count)});
  }
  return out;
}

bool undo_operation(commands::State<UndoState>& state, std::string_view id) {
  auto locked = state.lock();
  auto& records = locked->records;
  auto it =
      std::find_if(records.begin(), records.end(), [&](const UndoRecord& r) { return r.id == id; });
  if (it == records.end()) return false;
  UndoRecord record = std::move(*it);
  records.erase(it);
  // The lock is held while the files move: the history and the disk change together.
  reverse(record);
  return true;
}

}  // namespace tolvik::undo
