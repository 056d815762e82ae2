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
                      std::vector<UndoItem> items) {
  if (operation != UndoOperation::ImageProcess) {
    for (auto& item : items) {
      if (!item.moved && !item.new_path.empty()) item.moved = platform::file_id(item.new_path);
    }
  }
  UndoRecord record{platform::uuid_v4(), utc_timestamp(), operation, std::move(items)};
  std::string id = record.id;
  auto locked = state.lock();
  locked->records.push_back(std::move(record));
  if (locked->records.size() > kMaxRecords) locked->records.erase(locked->records.begin());
  return id;
}

}  // namespace tolvik::undo

namespace tolvik::undo {

namespace {

// Why a step was left undone, as the reply's "failed" says it.
constexpr std::string_view kPlaceTaken = "原位置已有其他文件";
constexpr std::string_view kGone = "找不到批处理移动的文件 ";
constexpr std::string_view kNotTheFile = "已不是批处理移动的那个文件";

// Where an undo step sets a file aside while another file of the record takes its place.
std::string undo_temp_path(const std::string& path, std::size_t index) {
  return platform::join(
      platform::parent_of(path),
      platform::aside_name(platform::AsidePurpose::Undo, index, platform::file_name_of(path)));
}

// One file of a move record on its way back.
struct Step {
  std::string original;
  std::string moved_to;               // where the batch put the file
  std::string current;                // where it is now
  std::string before;                 // where it was before its move back (once done)
  std::optional<std::size_t> holder;  // the record's file standing at `original`
  std::string why;                    // why it is not back, once that is known
  bool blocked = false;
  bool steps_aside = false;
  bool tried = false;
  bool done = false;
};

// What an undo of moves is to do, worked out before any file moves: the files still the ones
// the batch moved, who holds whose old place, and the order they go back in.
struct MovePlan {
  std::vector<Step> steps;
  std::vector<std::size_t> order;  // indexes into `steps`
};

// A step for each item whose file is still the one the batch moved, indexed by that file's
// identity in `by_id`; the other items go to `outcome` as failed.
std::vector<Step> still_moved_files(const std::vector<UndoItem>& items, UndoOutcome& outcome,
                                    std::unordered_map<platform::FileId, std::size_t>& by_id) {
  std::vector<Step> steps;
  for (const auto& item : items) {
    Step s;
    s.original = item.original_path;
    s.moved_to = item.new_path;
    s.current = s.moved_to;
    if (s.original.empty() || s.current.empty() || s.original == s.current) continue;
    auto id = platform::file_id(s.current);
    if (!id) {
      outcome.failed.push_back({std::string(kGone) + s.moved_to, s.original});
      continue;
    }
    // Whatever arrived at the moved-to path since is not the batch's to move.
    if (!item.moved || *id != *item.moved || !by_id.emplace(*id, steps.size()).second) {
      outcome.failed.push_back({std::string(kNotTheFile), s.original});
      continue;
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// Who stands at each file's old path: a file of the record (its holder, which steps aside for
// it) or one outside it, which blocks it and every file that waits for it in turn.
void find_holders(std::vector<Step>& steps,
                  const std::unordered_map<platform::FileId, std::size_t>& by_id) {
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
}

// Holders go before the files waiting for their places, in stored order otherwise; a swap or a
// longer cycle is entered where stored order first meets it.
std::vector<std::size_t> holders_first(const std::vector<Step>& steps) {
  std::vector<std::size_t> order;
  order.reserve(steps.size());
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
  return order;
}

MovePlan plan_moves(const std::vector<UndoItem>& items, UndoOutcome& outcome) {
  std::unordered_map<platform::FileId, std::size_t> by_id;
  MovePlan plan;
  plan.steps = still_moved_files(items, outcome, by_id);
  find_holders(plan.steps, by_id);
  plan.order = holders_first(plan.steps);
  return plan;
}

// The moves of a plan on the disk. No file is replaced, and none stays under a temporary name.
class MovesBack {
 public:
  explicit MovesBack(std::vector<Step>& steps) : steps_(steps) {}

  // The holders step aside to temporary names, freeing the places their files wait for.
  void step_aside() {
    for (std::size_t j = 0; j < steps_.size(); ++j) {
      if (!steps_[j].steps_aside) continue;
      auto aside = undo_temp_path(steps_[j].current, j);
      if (platform::rename_noreplace(steps_[j].current, aside)) {
        steps_[j].current = std::move(aside);
      }
    }
  }

  // Step `i`'s file to its old path; when it cannot go, back to where the batch put it.
  void move_back(std::size_t i) {
    Step& s = steps_[i];
    s.tried = true;
    // Its place was to be freed by a holder whose own way back failed: it is still taken.
    bool place_kept =
        s.holder && *s.holder != i && steps_[*s.holder].tried && !steps_[*s.holder].done;
    if (s.blocked || place_kept) {
      s.why = std::string(kPlaceTaken);
    } else if (auto moved = platform::rename_noreplace(s.current, s.original); moved) {
      s.before = std::move(s.current);
      s.current = s.original;
      s.done = true;
      moved_into_[s.original] = i;
      return;
    } else {
      s.why = moved.error().kind() == platform::ErrorKind::AlreadyExists ? std::string(kPlaceTaken)
                                                                         : moved.error().text();
    }
    return_home(i);
  }

 private:
  // Back to where the batch put it; when a file of this undo took that place (in a cycle),
  // that one goes back first and then makes its own way home the same way.
  void return_home(std::size_t first) {
    std::vector<std::size_t> pending{first};
    while (!pending.empty()) {
      Step& s = steps_[pending.back()];
      pending.pop_back();
      if (s.current == s.moved_to || platform::rename_noreplace(s.current, s.moved_to)) {
        s.current = s.moved_to;
        continue;
      }
      auto in = moved_into_.find(s.moved_to);
      if (in == moved_into_.end()) continue;  // nothing of ours to yield; it stays where it is
      Step& k = steps_[in->second];
      if (!platform::rename_noreplace(k.current, k.before)) continue;
      moved_into_.erase(in);
      k.current = k.before;
      k.done = false;
      k.why = std::string(kPlaceTaken);
      if (platform::rename_noreplace(s.current, s.moved_to)) s.current = s.moved_to;
      pending.push_back(static_cast<std::size_t>(&k - steps_.data()));
    }
  }

  std::vector<Step>& steps_;
  std::unordered_map<std::string, std::size_t> moved_into_;  // original path → step now there
};

void apply_moves(MovePlan& plan, commands::Progress& progress) {
  MovesBack moves(plan.steps);
  moves.step_aside();
  for (std::size_t i : plan.order) {
    progress.advance();
    moves.move_back(i);
  }
}

// Moves every file back whose old path is free, or held by another file of the same record
// (a shift or a swap): those holders step aside to temporary names first, and each makes its
// own way back before the file waiting for its place takes it. An item whose file is no longer
// the one the batch moved is skipped; so is one whose old path is held by a file outside the
// record, and every item that waits for a skipped one; a file whose way back fails returns to
// where the batch put it, never staying under a temporary name. No file is replaced.
void reverse_moves(const std::vector<UndoItem>& items, UndoOutcome& outcome,
                   commands::Progress& progress) {
  MovePlan plan = plan_moves(items, outcome);
  apply_moves(plan, progress);
  for (const auto& s : plan.steps) {
    if (s.done) {
      outcome.restored.push_back({s.moved_to, s.original});
    } else {
      outcome.failed.push_back({s.why, s.original});
    }
  }
}

// The note on a failure that leaves an original in the trash, so the user can find it.
std::string kept_note(const platform::TrashedFile& kept) {
  return ", 原图保留在回收站 " + platform::to_display(kept.path);
}

// Why the output at `path` is not the batch's to take away any more; nullopt when it is.
std::optional<std::string> output_changed(const std::string& path,
                                          const std::optional<platform::FileStamp>& written) {
  // A read-only output is one the user chose to keep as it is.
  if (platform::is_read_only(path)) return "文件是只读的";
  if (!written || platform::file_stamp(path) != *written) return "输出文件已被修改";
  return std::nullopt;
}

// An output the batch wrote over its source: the output goes to the trash and the source comes
// back from it, each only while they are the files the batch left.
void restore_original(const UndoItem& item, UndoOutcome& outcome) {
  const auto& kept = *item.kept;
  const std::string& path = item.new_path;  // where the source stood and the output went
  if (platform::file_id(kept.path) != item.kept_id) {
    outcome.failed.push_back({"回收站中已找不到原图 " + platform::to_display(kept.path), path});
    return;
  }
  std::optional<platform::TrashedFile> output;
  if (platform::path_taken(path)) {
    if (auto why = output_changed(path, item.written)) {
      outcome.failed.push_back({*why + kept_note(kept), path});
      return;
    }
    auto trashed = platform::move_to_trash(path);
    if (!trashed) {
      outcome.failed.push_back(
          {"无法把输出移到回收站: " + trashed.error().text() + kept_note(kept), path});
      return;
    }
    output = std::move(*trashed);
  }
  if (auto back = platform::restore_from_trash(kept, path); !back) {
    // The output returns to its place rather than leave the path empty.
    if (output) (void)platform::restore_from_trash(*output, path);
    outcome.failed.push_back({back.error().text() + kept_note(kept), path});
    return;
  }
  if (output) outcome.restored.push_back({path, std::nullopt});
  outcome.restored.push_back({platform::to_display(kept.path), path});
}

void reverse_images(const std::vector<UndoItem>& items, UndoOutcome& outcome,
                    commands::Progress& progress) {
  for (const auto& item : items) {
    progress.advance();
    const auto& path = item.new_path;
    if (path.empty()) continue;
    if (item.kept) {
      restore_original(item, outcome);
      continue;
    }
    // An output removed since leaves nothing to do.
    if (!platform::path_taken(path)) continue;
    if (auto why = output_changed(path, item.written)) {
      outcome.failed.push_back({*why + ", 未删除", path});
    } else if (auto removed = platform::remove_file(path); !removed) {
      outcome.failed.push_back({removed.error().text(), path});
    } else {
      outcome.restored.push_back({path, std::nullopt});
    }
  }
}

}  // namespace

UndoOutcome reverse(const UndoRecord& record, commands::Progress& progress) {
  UndoOutcome outcome;
  if (record.operation == UndoOperation::ImageProcess) {
    reverse_images(record.items, outcome, progress);
  } else {
    reverse_moves(record.items, outcome, progress);
  }
  return outcome;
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

std::optional<UndoOutcome> undo_operation(commands::State<UndoState>& state, std::string_view id,
                                          commands::Progress& progress) {
  auto locked = state.lock();
  auto& records = locked->records;
  auto it =
      std::find_if(records.begin(), records.end(), [&](const UndoRecord& r) { return r.id == id; });
  if (it == records.end()) return std::nullopt;
  UndoRecord record = std::move(*it);
  records.erase(it);
  progress.set_total(record.items.size());
  // The lock is held while the files move: the history and the disk change together.
  return reverse(record, progress);
}

}  // namespace tolvik::undo
