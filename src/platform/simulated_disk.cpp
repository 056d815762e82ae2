// The same on every system: the writing calls of each backend ask it first.
#include "platform/simulated_disk.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace tolvik::platform {

namespace {

// Read without the lock by every writing call: the program itself never sets a disk up.
std::atomic<bool> g_set{false};
// g_mutex guards every read and change of g_disk; g_set is only stored while it is held, so a
// check that sees g_set true and then locks reads the disk that set it.
std::mutex g_mutex;
SimulatedDisk g_disk;

// Trailing slashes of the folder are trimmed first, so a folder of "/mnt/d/" puts "/mnt/d" and
// "/mnt/d/x" on the disk but not "/mnt/dx"; a folder of "/" stays "/" and takes every path that
// starts with it.
bool on_disk(std::string_view path) {
  std::string_view folder = g_disk.folder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/';
}

// Takes one change; false once the disk is read-only.
bool take_change() {
  // Zero means read-only already; kUnlimited is never counted down, so it never runs out.
  if (g_disk.changes_before_read_only == 0) return false;
  if (g_disk.changes_before_read_only != SimulatedDisk::kUnlimited) {
    --g_disk.changes_before_read_only;
  }
  return true;
}

}  // namespace

void simulate_disk(SimulatedDisk disk) {
  std::lock_guard l(g_mutex);
  g_disk = std::move(disk);
  g_set.store(!g_disk.folder.empty());
}

void end_simulated_disk() {
  std::lock_guard l(g_mutex);
  g_set.store(false);
  g_disk = {};
}

namespace detail {

bool simulating_disk() { return g_set.load(); }

std::optional<IoError> simulated_new_entry(std::string_view path) {
  if (!g_set.load()) return std::nullopt;
  std::lock_guard l(g_mutex);
  if (!on_disk(path)) return std::nullopt;
  // Read-only is tested before space, so a disk out of both fails with EROFS; a new entry that
  // fits costs one free entry and one change.
  if (g_disk.changes_before_read_only == 0) return io_error(EROFS);
  if (g_disk.free_entries == 0) return io_error(ENOSPC);
  if (g_disk.free_entries != SimulatedDisk::kUnlimited) --g_disk.free_entries;
  // The result is not needed: zero changes left was refused above under the same lock.
  take_change();
  return std::nullopt;
}

std::optional<IoError> simulated_change(std::string_view path, std::string_view other) {
  if (!g_set.load()) return std::nullopt;
  std::lock_guard l(g_mutex);
  // A path off the disk, or a change the disk still has room for, passes; only a change on a
  // read-only disk fails.
  if (!(on_disk(path) || (!other.empty() && on_disk(other))) || take_change()) return std::nullopt;
  return io_error(EROFS);
}

SimulatedWrite simulated_write(std::string_view path, std::uint64_t size) {
  if (!g_set.load()) return {size, std::nullopt};
  std::lock_guard l(g_mutex);
  if (!on_disk(path)) return {size, std::nullopt};
  // Writes take no change, they only stop once the disk is read-only. Example: free_bytes 10 and
  // size 25 give fits 10, free_bytes 0 and ENOSPC; the next write then fits 0.
  if (g_disk.changes_before_read_only == 0) return {0, io_error(EROFS)};
  std::uint64_t fits = std::min(size, g_disk.free_bytes);
  if (g_disk.free_bytes != SimulatedDisk::kUnlimited) g_disk.free_bytes -= fits;
  if (fits < size) return {fits, io_error(ENOSPC)};
  return {size, std::nullopt};
}

}  // namespace detail

}  // namespace tolvik::platform
