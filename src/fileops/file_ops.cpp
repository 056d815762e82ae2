#include "fileops/file_ops.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>

#include "fileops/classify.hpp"
#include "fileops/digest.hpp"
#include "platform/attributes.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_time.hpp"
#include "platform/fs.hpp"

namespace tolvik::fileops {

namespace {

using commands::AppError;
using commands::AppResult;
using commands::PairList;

// The name comes from the page and is joined onto the category folder: anything but a single
// path component could reach outside the destination.
bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The same path, or one that differs only in letter case and leads to the very same entry (a
// case-insensitive file system). A link or a second hard link standing at the target is
// another file there, whatever it leads to.
bool names_the_file_itself(const std::string& path, const std::string& target) {
  const std::string a = platform::normalize_lexically(path);
  const std::string b = platform::normalize_lexically(target);
  if (a == b) return true;
  if (to_lower(a) != to_lower(b)) return false;
  auto id = platform::file_id(a);
  return id && id == platform::file_id(b);
}

FileOpResult moved(const std::string& path, const std::string& target) {
  return {path, platform::to_display(target), std::nullopt, std::nullopt};
}

FileOpResult failed(const std::string& path, std::string error) {
  return {path, std::nullopt, std::move(error), std::nullopt};
}

AppResult<void> classify_move(const ClassifyMove& op, const PairList& files,
                              std::vector<FileOpResult>& results) {
  if (auto made = platform::create_dir_all(op.destination); !made) {
    return std::unexpected(AppError::file_operation(made.error().text()));
  }
  // Each category folder is made once per operation, not once per file.
  std::unordered_set<std::string> made_folders;
  for (const auto& [path, name] : files) {
    std::string folder = platform::join(op.destination, category_of(op.by, path));
    if (!made_folders.contains(folder)) {
      if (auto made = platform::create_dir_all(folder); !made) {
        return std::unexpected(AppError::file_operation(made.error().text()));
      }
      made_folders.insert(folder);
    }
    if (!is_single_component(name)) {
      results.push_back(failed(path, "文件名无效: " + name));
      continue;
    }
    const std::string target = platform::join(folder, name);
    auto renamed = platform::rename_noreplace(path, target);
    // The target may be the file itself (moving a file into the folder it is in): no other
    // file stands there, so the move succeeds and leaves it in place.
    if (renamed || (renamed.error().kind() == platform::ErrorKind::AlreadyExists &&
                    names_the_file_itself(path, target))) {
      results.push_back(moved(path, target));
    } else {
      results.push_back(failed(path, renamed.error().text()));
    }
  }
  return {};
}

AppResult<void> checksum(const Checksum& op, const PairList& files,
                         std::vector<FileOpResult>& results) {
  if (files.empty()) return {};
  const auto algorithm = algorithm_named(op.algorithm);
  std::optional<Hasher> hasher;
  if (algorithm) hasher.emplace(*algorithm);
  ChunkBuffers buffers;
  for (const auto& file : files) {
    const std::string& path = file.first;
    // The file is read before the algorithm is judged, so a read error is the one reported.
    auto read = digest_file(path, hasher ? &*hasher : nullptr, buffers);
    if (!read) {
      return std::unexpected(AppError::file_operation("读取失败 " + platform::to_display(path) +
                                                      ": " + read.error().text()));
    }
    if (!hasher) return std::unexpected(AppError::file_operation("不支持的校验算法"));
    results.push_back({path, std::nullopt, std::nullopt, hasher->finish_hex()});
  }
  return {};
}

// A date field of the attribute dialog: "2026-12-06 10:00:00" in local time, also with "T" in
// place of the blank or without the seconds.
std::optional<platform::LocalTime> parse_local_time(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
      (text.size() == 19 && text[16] != ':')) {
    return std::nullopt;
  }
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2);
  auto second = text.size() == 19 ? digits(17, 2) : std::optional<int>(0);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return platform::LocalTime{date, *hour, *minute, *second};
}

// A date field judged once for the whole batch: nullopt leaves the time alone (no text, or
// an emptied field), an error is the text every file gets.
using TimeField = std::optional<std::expected<platform::FileTime, std::string>>;

TimeField time_field(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  auto local = parse_local_time(t);
  auto when = local ? platform::from_local_time(*local) : std::nullopt;
  if (!when) return std::unexpected("日期格式无效: " + *text);
  return *when;
}

// Every change asked for is tried on every file; what fails becomes that file's error, and
// the batch goes on.
void modify_attributes(const ModifyAttributes& op, const PairList& files,
                       std::vector<FileOpResult>& results) {
  const TimeField modified = time_field(op.modified_date);
  const TimeField created = time_field(op.created_date);
  for (const auto& file : files) {
    const std::string& path = file.first;
    std::vector<std::string> errors;
    auto add = [&](std::string e) {
      // A missing file fails every call alike; once is enough.
      if (std::find(errors.begin(), errors.end(), e) == errors.end()) errors.push_back(e);
    };
    auto check = [&](const std::expected<void, platform::IoError>& r) {
      if (!r) add(r.error().text());
    };
    auto set_time = [&](const TimeField& field, auto set) {
      if (!field) return;
      if (*field) {
        check(set(path, **field));
      } else {
        add(field->error());
      }
    };
    set_time(modified, platform::set_last_write_time);
    if (created && !platform::can_set_creation_time()) {
      add("此系统不能修改创建日期");
    } else {
      set_time(created, platform::set_creation_time);
    }
    if (op.hidden) {
      if (platform::has_hidden_attribute()) {
        check(platform::set_hidden(path, *op.hidden));
      } else {
        add("此系统没有隐藏属性");
      }
    }
    if (op.read_only) check(platform::set_read_only(path, *op.read_only));
    std::optional<std::string> error;
    for (const auto& e : errors) error = error ? *error + "; " + e : e;
    results.push_back({path, std::nullopt, std::move(error), std::nullopt});
  }
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

AppResult<std::vector<FileOpResult>> execute_file_ops(commands::State<undo::UndoState>& undo_state,
                                                      const PairList& files,
                                                      const std::vector<FileOp>& ops) {
  std::vector<FileOpResult> results;
  results.reserve(files.size() * ops.size());
  for (const auto& op : ops) {
    // Every operation looks for the files at the paths the request gave.
    auto done =
        std::visit(Overloaded{
                       [&](const ClassifyMove& o) { return classify_move(o, files, results); },
                       [&](const Checksum& o) { return checksum(o, files, results); },
                       [&](const ModifyAttributes& o) -> AppResult<void> {
                         modify_attributes(o, files, results);
                         return {};
                       },
                   },
                   op);
    if (!done) return std::unexpected(done.error());
  }
  std::vector<undo::UndoItem> moves;
  for (const auto& r : results) {
    if (r.new_path) moves.push_back({platform::to_display(r.path), *r.new_path});
  }
  if (!moves.empty()) {
    (void)undo::push_undo(undo_state, undo::UndoOperation::FileMove, std::move(moves));
  }
  return results;
}

}  // namespace tolvik::fileops
