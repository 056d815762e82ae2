#include "rename/rename.hpp"

#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/memory.hpp"
#include "platform/temp_name.hpp"

namespace tolvik::rename {

namespace {

constexpr std::string_view kIllegal = "<>:\"/\\|?*";

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view sep) {
  return fmt::to_string(fmt::join(lines, sep));
}

}  // namespace

std::string folder_of(const std::string& path) {
  if (platform::file_name_of(path).empty()) return ".";
  return platform::parent_of(path);
}

std::string temporary_name(std::uint64_t index, const std::string& name) {
  return platform::aside_name(platform::AsidePurpose::Rename, index, name);
}

namespace {

// Counts new names without a string per name: the names stand back to back in one buffer and
// an open-addressing table holds their places. A slot keeps the upper half of its name's hash
// beside the entry's number, so a probe rarely touches an entry that is not its name.
class NameCounter {
 public:
  explicit NameCounter(std::size_t expected) {
    std::size_t slots = 16;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, 0);
    entries_.reserve(expected);
    names_.reserve(expected * 16);
  }

  // Counts one more `name`; returns how many times it came before.
  std::uint32_t add(std::string_view name) {
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    const std::uint64_t tag = hash & 0xFFFF'FFFF'0000'0000ULL;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint64_t slot = slots_[i];
      if (slot == 0) {
        entries_.push_back({names_.size(), static_cast<std::uint32_t>(name.size()), 1});
        names_ += name;
        slots_[i] = tag | entries_.size();
        if (entries_.size() * 2 > slots_.size()) grow();
        return 0;
      }
      if ((slot & 0xFFFF'FFFF'0000'0000ULL) != tag) continue;
      Entry& e = entries_[(slot & 0xFFFF'FFFFULL) - 1];
      if (name_of(e) == name) return e.count++;
    }
  }

 private:
  // Sixteen bytes: a name's hash is worked out again in the rare grow().
  struct Entry {
    std::size_t offset;
    std::uint32_t length;
    std::uint32_t count;
  };

  std::string_view name_of(const Entry& e) const {
    return std::string_view(names_).substr(e.offset, e.length);
  }

  void grow() {
    std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const std::uint64_t hash = std::hash<std::string_view>{}(name_of(entries_[k]));
      std::size_t i = hash & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = (hash & 0xFFFF'FFFF'0000'0000ULL) | (k + 1);
    }
    slots_.swap(slots);
  }

  std::string names_;
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> slots_;
};

// What the preview found for one file: the error text (empty for none) and the error line,
// which is `line_head`, ": " and `line_tail`.
struct Finding {
  std::string_view error;
  std::string_view line_head;
  std::string_view line_tail;
};

constexpr std::string_view kIllegalName = "文件名包含非法字符";
constexpr std::string_view kIllegalLine = "目标名包含非法字符";
constexpr std::string_view kPathTooLong = "路径超长（>260字符）";
constexpr std::string_view kPathTooLongLine = "目标路径超长";

// True when the target path (the folder of `path` joined with `name`) has more code points
// than the limit. The folder is never longer than the path, and the join adds at most one
// separator, so most files are settled without building the target.
bool target_too_long(const std::string& path, std::string_view name) {
  if (code_points(path) + 1 + code_points(name) <= kMaxPathChars) return false;
  return code_points(platform::join(folder_of(path), std::string(name))) > kMaxPathChars;
}

// The preview of every file in order, shared by the commands: `on_item(i, new_name, conflict,
// finding)` is called once per file (`new_name` is the name from the list when the chain
// fails) and the number of conflicts is returned.
template <class OnItem>
std::uint64_t run_preview(const commands::PairList& files, const rules::RuleChain& chain,
                          OnItem&& on_item) {
  NameCounter counts(files.size());
  std::uint64_t conflicts = 0;
  std::string new_name;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, name] = files[i];
    auto renamed = chain.apply_into(name, i, new_name);
    if (!renamed) {
      on_item(i, std::string_view(name), false, Finding{renamed.error(), name, renamed.error()});
      continue;
    }
    if (new_name.find_first_of(kIllegal) != std::string::npos) {
      on_item(i, std::string_view(new_name), false, Finding{kIllegalName, new_name, kIllegalLine});
      continue;
    }
    if (target_too_long(path, new_name)) {
      on_item(i, std::string_view(new_name), false, Finding{kPathTooLong, name, kPathTooLongLine});
      continue;
    }
    std::uint32_t before = counts.add(new_name);
    if (before == 1) ++conflicts;
    on_item(i, std::string_view(new_name), before > 0, Finding{});
  }
  return conflicts;
}

std::string error_line(const Finding& f) {
  std::string line;
  line.reserve(f.line_head.size() + 2 + f.line_tail.size());
  line += f.line_head;
  line += ": ";
  line += f.line_tail;
  return line;
}

}  // namespace

RenamePreview build_rename_preview(const commands::PairList& files, const rules::RuleChain& chain) {
  RenamePreview preview;
  preview.items.reserve(files.size());
  preview.conflicts = run_preview(
      files, chain, [&](std::size_t i, std::string_view new_name, bool conflict, const Finding& f) {
        auto& item = preview.items.emplace_back();
        item.original_name = files[i].second;
        item.new_name = new_name;
        item.path = files[i].first;
        item.conflict = conflict;
        if (!f.error.empty()) {
          item.error = std::string(f.error);
          preview.errors.push_back(error_line(f));
        }
      });
  return preview;
}

RenamePreview build_rename_preview(const commands::PairList& files,
                                   const std::vector<rules::Rule>& rules) {
  return build_rename_preview(files, rules::RuleChain(rules));
}

json::RawJson preview_reply(const commands::PairList& files,
                            const std::vector<rules::Rule>& rules) {
  rules::RuleChain chain(rules);
  std::string out;
  std::size_t estimate = 64;
  for (const auto& [path, name] : files) estimate += path.size() + 2 * name.size() + 80;
  platform::reserve_large(out, estimate);
  std::string errors;
  out += "{\"items\":[";
  auto conflicts = run_preview(
      files, chain, [&](std::size_t i, std::string_view new_name, bool conflict, const Finding& f) {
        if (i) out += ',';
        out += "{\"original_name\":";
        json::write_string(out, files[i].second);
        out += ",\"new_name\":";
        json::write_string(out, new_name);
        out += ",\"path\":";
        json::write_string(out, files[i].first);
        out += conflict ? ",\"conflict\":true,\"error\":" : ",\"conflict\":false,\"error\":";
        if (f.error.empty()) {
          out += "null}";
          return;
        }
        json::write_string(out, f.error);
        out += '}';
        if (!errors.empty()) errors += ',';
        json::write_string(errors, error_line(f));
      });
  out += "],\"conflicts\":";
  out += std::to_string(conflicts);
  out += ",\"errors\":[";
  out += errors;
  out += "]}";
  return {std::move(out)};
}

namespace {

// Where each file of a batch stands, so that a batch that stops can put them all back.
class Batch {
 public:
  Batch(const commands::PairList& files, const detail::Move& move) : files_(files), move_(move) {
    tmp_.reserve(files.size());
    target_.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      tmp_.push_back(platform::join(folder_of(files[i].first), temporary_name(i, files[i].second)));
    }
  }

  const std::string& original(std::size_t i) const { return files_[i].first; }
  const std::string& tmp(std::size_t i) const { return tmp_[i]; }
  std::string& target(std::size_t i) { return target_[i]; }

  // Phase 1 moved files [0, at_temp); phase 2 moved [0, at_target). Moves them back newest
  // first and returns the failure text with the paths of the files that could not go back.
  std::string roll_back(std::size_t at_temp, std::size_t at_target, std::string text) {
    std::vector<std::string> stranded;
    std::vector<bool> stuck(at_temp, false);
    for (std::size_t i = at_target; i-- > 0;) {
      if (!move_(target_[i], tmp_[i])) {
        stuck[i] = true;
        stranded.push_back(target_[i]);
      }
    }
    for (std::size_t i = at_temp; i-- > 0;) {
      if (stuck[i]) continue;
      if (!move_(tmp_[i], files_[i].first)) stranded.push_back(tmp_[i]);
    }
    if (!stranded.empty()) text += "; 未能还原: " + join_lines(stranded, "; ");
    return text;
  }

 private:
  const commands::PairList& files_;
  const detail::Move& move_;
  std::vector<std::string> tmp_;
  std::vector<std::string> target_;
};

}  // namespace

commands::AppResult<RenamedPairs> execute_rename(const commands::PairList& files,
                                                 const std::vector<rules::Rule>& rules,
                                                 commands::State<undo::UndoState>& undo,
                                                 commands::Progress& progress) {
  return detail::execute_rename(files, rules, undo, platform::rename_noreplace, progress);
}

commands::AppResult<RenamedPairs> detail::execute_rename(const commands::PairList& files,
                                                         const std::vector<rules::Rule>& rules,
                                                         commands::State<undo::UndoState>& undo,
                                                         const Move& move,
                                                         commands::Progress& progress) {
  using commands::AppError;
  rules::RuleChain chain(rules);
  std::vector<std::string> errors;
  auto conflicts =
      run_preview(files, chain, [&](std::size_t, std::string_view, bool, const Finding& f) {
        if (!f.error.empty()) errors.push_back(error_line(f));
      });
  if (conflicts > 0) {
    return std::unexpected(
        AppError::rule(fmt::format("发现 {} 个命名冲突，请先在预览中解决", conflicts)));
  }
  if (!errors.empty()) {
    return std::unexpected(
        AppError::rule(fmt::format("发现 {} 个错误: {}", errors.size(), join_lines(errors, "; "))));
  }

  Batch batch(files, move);
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (auto moved = move(batch.original(i), batch.tmp(i)); !moved) {
      return std::unexpected(AppError::file_operation(batch.roll_back(
          i, 0, fmt::format("临时重命名失败 {}: {}", batch.original(i), moved.error().text()))));
    }
  }

  RenamedPairs pairs;
  pairs.reserve(n);
  std::string name;
  for (std::size_t i = 0; i < n; ++i) {
    // Named again: a Date rule reads the clock anew.
    if (auto renamed = chain.apply_into(files[i].second, i, name); !renamed) {
      return std::unexpected(AppError::rule(batch.roll_back(n, i, std::string(renamed.error()))));
    }
    batch.target(i) = platform::join(folder_of(files[i].first), name);
    if (auto moved = move(batch.tmp(i), batch.target(i)); !moved) {
      return std::unexpected(AppError::file_operation(
          batch.roll_back(n, i, fmt::format("最终重命名失败 {}: {}", name, moved.error().text()))));
    }
    pairs.emplace_back(files[i].first, batch.target(i));
    progress.advance();
  }

  std::vector<undo::UndoItem> items;
  items.reserve(n);
  for (const auto& [from, to] : pairs) items.push_back({from, to});
  (void)undo::push_undo(undo, undo::UndoOperation::Rename, std::move(items));
  return pairs;
}

}  // namespace tolvik::rename
