// Files that arrived in a watched folder wait here until they have settled: the same size and
// modification time for a second, and open for reading. They leave in the order they arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_identity.hpp"

namespace tolvik::watch {

// How long a file must stay unchanged before it counts as complete.
inline constexpr std::chrono::milliseconds kSettleTime{1000};

// Names that browsers and copy tools give a file while they write it (".part", ".crdownload",
// ".tmp", "~$…", ".…"): such a file is left alone until it takes its final name.
[[nodiscard]] bool is_left_alone(std::string_view name);

// What a pending file is now.
struct FileLook {
  enum class Kind { Gone, NotAFile, File };
  Kind kind = Kind::Gone;
  platform::FileStamp stamp;  // File only
  bool readable = false;      // File only: it opens for reading
};

// Looks at the file at a path (links followed for the kind, not for the stamp).
[[nodiscard]] FileLook look_at(const std::string& path);

class SettleQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Look = std::function<FileLook(const std::string&)>;

  // A file arrived at `path`; one already waiting keeps its place.
  void arrive(const std::string& path);
  // A waiting file was renamed: it keeps its place under the new path.
  void rename(const std::string& from, const std::string& to);
  void remove(const std::string& path);
  void clear();
  [[nodiscard]] bool contains(const std::string& path) const { return seq_of_.contains(path); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // Looks at every waiting file and takes out those that settled, oldest arrival first; a file
  // gone or no longer a file is dropped. A settled file waits behind an earlier one that is
  // still changing, but for no longer than kSettleTime, so one slow file cannot hold the rest.
  [[nodiscard]] std::vector<std::string> take_settled(Clock::time_point now, const Look& look);

 private:
  struct Entry {
    std::string path;
    std::optional<platform::FileStamp> stamp;  // as last seen; none before the first look
    Clock::time_point unchanged_since;
    std::optional<Clock::time_point> settled_at;
  };
  std::map<std::uint64_t, Entry> entries_;  // by arrival
  std::unordered_map<std::string, std::uint64_t> seq_of_;
  std::uint64_t next_seq_ = 0;
};

}  // namespace tolvik::watch
