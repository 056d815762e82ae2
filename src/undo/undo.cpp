#include "undo/undo.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "json/json.hpp"
#include "platform/file_identity.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"
#include "platform/temp_name.hpp"
#include "text/utc_time.hpp"

namespace tolvik::undo {

namespace {

// Every operation's names, in one row each.
struct OperationNames {
  UndoOperation operation;
  std::string_view name;
  std::string_view data_key;
  std::string_view description;  // the summary's text before the count
};
constexpr std::array<OperationNames, 3> kOperations{{
    {UndoOperation::Rename, "rename", "renames", "重命名 "},
    {UndoOperation::ImageProcess, "image_process", "processed", "图片处理 "},
    {UndoOperation::FileMove, "file_move", "moves", "文件移动 "},
}};

const OperationNames& names_of(UndoOperation operation) {
  return kOperations[static_cast<std::size_t>(operation)];
}
static_assert([] {
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    if (static_cast<std::size_t>(kOperations[i].operation) != i) return false;
  }
  return true;
}());

std::string utc_timestamp() {
  return text::utc_date_time(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

std::string_view operation_name(UndoOperation operation) { return names_of(operation).name; }

std::string_view data_key(UndoOperation operation) { return names_of(operation).data_key; }

json::Value UndoRecord::data() const {
  return json::Value{{std::string(data_key(operation)), json::to_value(items)}};
}

std::string push_undo(commands::State<UndoState>& state, UndoOperation operation,
                      std::vector<UndoItem> items, WrittenFiles written) {
  UndoRecord record{platform::uuid_v4(), utc_timestamp(), operation, std::move(items),
                    std::move(written)};
  std::string id = record.id;
  auto locked = state.lock();
  locked->records.push_back(std::move(record));
  if (locked->records.size() > kMaxRecords) locked->records.erase(locked->records.begin());
  return id;
}

}  // namespace tolvik::undo

namespace tolvik::undo {

namespace {

// Where an undo step sets a file aside while another file of the record takes its place.
std::string undo_temp_path(const std::string& path, std::size_t index) {
  return platform::join(
      platform::parent_of(path),
      platform::aside_name(platform::AsidePurpose::Undo, index, platform::file_name_of(path)));
}

// Moves every file back whose old path is free, or held by another file of the same record
// (a shift or a swap): those holders step aside to temporary names first, and each makes its
// own way back before the file waiting for its place takes it. An item whose old path is held
// by a file outside the record is skipped, and so is every item that waits for a skipped one;
// a file whose way back fails returns to where the batch put it, never staying under a
// temporary name. No file is replaced.
void reverse_moves(const std::vector<UndoItem>& items, commands::Progress& progress) {
  struct Step {
    std::string original;
    std::string moved_to;               // where the batch put the file
    std::string current;                // where it is now
    std::string before;                 // where it was before its move back (once done)
    std::optional<std::size_t> holder;  // the record's file standing at `original`
    bool blocked = false;
    bool steps_aside = false;
    bool tried = false;
    bool done = false;
  };
  std::vector<Step> steps;
  std::unordered_map<platform::FileId, std::size_t> by_id;
  for (const auto& item : items) {
    Step s;
    s.original = item.original_path;
    s.moved_to = item.new_path;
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
    auto aside = undo_temp_path(steps[j].current, j);
    if (platform::rename_noreplace(steps[j].current, aside)) steps[j].current = std::move(aside);
  }

  // Holders go before the files waiting for their places, in stored order otherwise; a swap
  // or a longer cycle is entered where stored order first meets it.
  std::vector<std::size_t> order;
  order.reserve(steps.size());
  {
    std::vector<char> state(steps.size(), 0);  // 0 new, 1 on the current chain, 2 placed
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < steps.size(); ++start) {
      for (std::size_t i = start; state[i] == 0;) {
        state[i] = 1;
        chain.push_back(i);
        auto h = steps[i].holder;
        if (!h || *h == i) break;
        i = *h;
      }
      while (!chain.empty()) {
        state[chain.back()] = 2;
        order.push_back(chain.back());
        chain.pop_back();
      }
    }
  }

  std::unordered_map<std::string, std::size_t> moved_into;  // original path → step now there
  // Back to where the batch put it; when a file of this undo took that place (in a cycle),
  // that one goes back first and then makes its own way home the same way.
  auto return_home = [&](std::size_t first) {
    std::vector<std::size_t> pending{first};
    while (!pending.empty()) {
      Step& s = steps[pending.back()];
      pending.pop_back();
      if (s.current == s.moved_to || platform::rename_noreplace(s.current, s.moved_to)) {
        s.current = s.moved_to;
        continue;
      }
      auto in = moved_into.find(s.moved_to);
      if (in == moved_into.end()) continue;  // nothing of ours to yield; it stays where it is
      Step& k = steps[in->second];
      if (!platform::rename_noreplace(k.current, k.before)) continue;
      moved_into.erase(in);
      k.current = k.before;
      k.done = false;
      if (platform::rename_noreplace(s.current, s.moved_to)) s.current = s.moved_to;
      pending.push_back(static_cast<std::size_t>(&k - steps.data()));
    }
  };

  for (std::size_t i : order) {
    progress.advance();
    Step& s = steps[i];
    s.tried = true;
    // Its place was to be freed by a holder whose own way back failed: it is still taken.
    bool place_kept =
        s.holder && *s.holder != i && steps[*s.holder].tried && !steps[*s.holder].done;
    if (!s.blocked && !place_kept && platform::rename_noreplace(s.current, s.original)) {
      s.before = std::move(s.current);
      s.current = s.original;
      s.done = true;
      moved_into[s.original] = i;
      continue;
    }
    return_home(i);
  }
}

}  // namespace

void reverse(const UndoRecord& record, commands::Progress& progress) {
  if (record.operation == UndoOperation::ImageProcess) {
    for (const auto& item : record.items) {
      progress.advance();
      // A file that arrived at the path since (the output removed, another put there) is not
      // the batch's to delete.
      const auto& path = item.new_path;
      auto written = record.written.find(path);
      if (path.empty() || written == record.written.end()) continue;
      if (platform::file_stamp(path) == written->second) (void)platform::remove_file(path);
    }
    return;
  }
  reverse_moves(record.items, progress);
}

std::vector<UndoSummary> list_undo(commands::State<UndoState>& state) {
  std::vector<UndoSummary> out;
  auto locked = state.lock();
  out.reserve(locked->records.size());
  for (auto it = locked->records.rbegin(); it != locked->records.rend(); ++it) {
    std::uint64_t count = it->items.size();
    const auto& names = names_of(it->operation);
    out.push_back({it->id, it->timestamp, std::string(names.name), count,
                   fmt::format("{}{} 个文件", names.description, count)});
  }
  return out;
}

bool undo_operation(commands::State<UndoState>& state, std::string_view id,
                    commands::Progress& progress) {
  auto locked = state.lock();
  auto& records = locked->records;
  auto it =
      std::find_if(records.begin(), records.end(), [&](const UndoRecord& r) { return r.id == id; });
  if (it == records.end()) return false;
  UndoRecord record = std::move(*it);
  records.erase(it);
  progress.set_total(record.items.size());
  // The lock is held while the files move: the history and the disk change together.
  reverse(record, progress);
  return true;
}

}  // namespace tolvik::undo
