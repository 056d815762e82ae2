#include "rename/rename.hpp"

#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/fs.hpp"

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
  return fmt::format("__tolvik_tmp_{}__{}", index, name);
}

RenamePreview build_rename_preview(const commands::PairList& files, const rules::RuleChain& chain) {
  RenamePreview preview;
  preview.items.reserve(files.size());
  std::unordered_map<std::string, std::uint32_t> counts;
  counts.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, name] = files[i];
    auto& item = preview.items.emplace_back();
    item.original_name = name;
    item.path = path;
    auto renamed = chain.apply(name, i);
    if (!renamed) {
      item.new_name = name;
      preview.errors.push_back(name + ": " + renamed.error());
      item.error = std::move(renamed.error());
      continue;
    }
    item.new_name = std::move(*renamed);
    if (item.new_name.find_first_of(kIllegal) != std::string::npos) {
      item.error = "文件名包含非法字符";
      preview.errors.push_back(item.new_name + ": 目标名包含非法字符");
      continue;
    }
    if (code_points(platform::join(folder_of(path), item.new_name)) > kMaxPathChars) {
      item.error = "路径超长（>260字符）";
      preview.errors.push_back(name + ": 目标路径超长");
      continue;
    }
    auto& count = counts[item.new_name];
    item.conflict = count > 0;
    if (++count == 2) ++preview.conflicts;
  }
  return preview;
}

RenamePreview build_rename_preview(const commands::PairList& files,
                                   const std::vector<rules::Rule>& rules) {
  return build_rename_preview(files, rules::RuleChain(rules));
}

namespace {

// Where each file of a batch stands, so that a batch that stops can put them all back.
class Batch {
 public:
  explicit Batch(const commands::PairList& files) : files_(files) {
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
      if (!platform::rename_noreplace(target_[i], tmp_[i])) {
        stuck[i] = true;
        stranded.push_back(target_[i]);
      }
    }
    for (std::size_t i = at_temp; i-- > 0;) {
      if (stuck[i]) continue;
      if (!platform::rename_noreplace(tmp_[i], files_[i].first)) stranded.push_back(tmp_[i]);
    }
    if (!stranded.empty()) text += "; 未能还原: " + join_lines(stranded, "; ");
    return text;
  }

 private:
  const commands::PairList& files_;
  std::vector<std::string> tmp_;
  std::vector<std::string> target_;
};

}  // namespace

commands::AppResult<RenamedPairs> execute_rename(const commands::PairList& files,
                                                 const std::vector<rules::Rule>& rules,
                                                 commands::State<undo::UndoState>& undo) {
  using commands::AppError;
  rules::RuleChain chain(rules);
  auto preview = build_rename_preview(files, chain);
  if (preview.conflicts > 0) {
    return std::unexpected(
        AppError::rule(fmt::format("发现 {} 个命名冲突，请先在预览中解决", preview.conflicts)));
  }
  if (!preview.errors.empty()) {
    return std::unexpected(AppError::rule(fmt::format("发现 {} 个错误: {}", preview.errors.size(),
                                                      join_lines(preview.errors, "; "))));
  }

  Batch batch(files);
  const std::size_t n = files.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (auto moved = platform::rename_noreplace(batch.original(i), batch.tmp(i)); !moved) {
      return std::unexpected(AppError::file_operation(batch.roll_back(
          i, 0, fmt::format("临时重命名失败 {}: {}", batch.original(i), moved.error().text()))));
    }
  }

  RenamedPairs pairs;
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Named again: a Date rule reads the clock anew.
    auto name = chain.apply(files[i].second, i);
    if (!name) return std::unexpected(AppError::rule(batch.roll_back(n, i, name.error())));
    batch.target(i) = platform::join(folder_of(files[i].first), *name);
    if (auto moved = platform::rename_noreplace(batch.tmp(i), batch.target(i)); !moved) {
      return std::unexpected(AppError::file_operation(batch.roll_back(
          n, i, fmt::format("最终重命名失败 {}: {}", *name, moved.error().text()))));
    }
    pairs.emplace_back(files[i].first, batch.target(i));
  }

  std::vector<undo::UndoItem> items;
  items.reserve(n);
  for (const auto& [from, to] : pairs) items.push_back({from, to});
  (void)undo::push_undo(undo, "rename", undo::make_data("rename", items));
  return pairs;
}

}  // namespace tolvik::rename
