/*
 * Decides which names to ignore while being written, looks at a waiting file's current state, and
 * keeps the SettleQueue of arrivals. entries_ is keyed by an ever-increasing sequence number that
 * preserves arrival order, and seq_of_ maps each path to its number; each method keeps the two
 * maps in step. take_settled walks entries oldest first through the supplied Look.
 */
#include "watch/settle.hpp"

#include <array>

#include "platform/fs.hpp"
#include "platform/input_file.hpp"
#include "text/names.hpp"

namespace tolvik::watch {

bool is_left_alone(std::string_view name) {
  // These prefixes are tested on the raw name; the suffixes are matched case-insensitively, so
  // "A.PART" is left alone too.
  if (name.starts_with('.') || name.starts_with("~$")) return true;
  const std::string lower = text::ascii_lower(name);
  constexpr std::array<std::string_view, 3> kWriting = {".part", ".crdownload", ".tmp"};
  for (auto suffix : kWriting) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

FileLook look_at(const std::string& path) {
  FileLook look;
  auto kind = platform::entry_kind(path, true);
  // A kind or stamp that cannot be read leaves the look as Gone.
  if (!kind) return look;
  auto stamp = platform::file_stamp(path);
  if (!stamp) return look;
  if (*kind != platform::EntryKind::File) {
    look.kind = FileLook::Kind::NotAFile;
    return look;
  }
  look.kind = FileLook::Kind::File;
  look.stamp = *stamp;
  look.readable = platform::InputFile::open(path).has_value();
  return look;
}

void SettleQueue::arrive(const std::string& path) {
  // A repeated arrival keeps the original place and timing.
  if (seq_of_.contains(path)) return;
  const std::uint64_t seq = next_seq_++;
  seq_of_.emplace(path, seq);
  entries_.emplace(seq, Entry{path, std::nullopt, {}, std::nullopt});
}

void SettleQueue::rename(const std::string& from, const std::string& to) {
  auto it = seq_of_.find(from);
  if (it == seq_of_.end()) return;
  const std::uint64_t seq = it->second;
  seq_of_.erase(it);
  // Without this, emplace would find `to` already present and leave it pointing at the old entry,
  // orphaning the renamed one.
  remove(to);  // what stood at the new name was replaced
  seq_of_.emplace(to, seq);
  entries_.at(seq).path = to;
}

void SettleQueue::remove(const std::string& path) {
  auto it = seq_of_.find(path);
  if (it == seq_of_.end()) return;
  entries_.erase(it->second);
  seq_of_.erase(it);
}

void SettleQueue::clear() {
  entries_.clear();
  seq_of_.clear();
}

std::vector<std::string> SettleQueue::take_settled(Clock::time_point now, const Look& look) {
  std::vector<std::string> out;
  bool behind_unsettled = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    const FileLook seen = look(e.path);
    if (seen.kind != FileLook::Kind::File) {
      seq_of_.erase(e.path);
      it = entries_.erase(it);
      continue;
    }
    // On the first look the stored stamp is none, so the clock starts now: a file first seen at t
    // settles no earlier than t+1000ms.
    if (e.stamp != seen.stamp) {
      e.stamp = seen.stamp;
      e.unchanged_since = now;
      e.settled_at.reset();
    }
    const bool settled = now - e.unchanged_since >= kSettleTime && seen.readable;
    if (!settled) {
      e.settled_at.reset();
      behind_unsettled = true;
      ++it;
      continue;
    }
    if (!e.settled_at) e.settled_at = now;
    // A settled file behind an unsettled one leaves once it has been settled for kSettleTime, e.g.
    // settled at t, it leaves at the first look at or after t+1000ms.
    if (behind_unsettled && now - *e.settled_at < kSettleTime) {
      ++it;
      continue;
    }
    out.push_back(std::move(e.path));
    // The path was moved into out, so the map is erased through out.back().
    seq_of_.erase(out.back());
    it = entries_.erase(it);
  }
  return out;
}

}  // namespace tolvik::watch
