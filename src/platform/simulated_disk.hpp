// A stand-in for a disk that fills up or turns read-only, so that the tests of those faults run
// without mounting one: while it is set, the platform's writing calls (new files and folders,
// file content written through a temporary file, renames and removals) fail on paths under one
// folder with the errors the system gives on such a disk. Only tests set it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tolvik::platform {

struct SimulatedDisk {
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

  std::string folder;  // the paths under it, as they are given (not resolved), are on the disk
  // Bytes of file content that still fit; a write that passes them stores what fits, then
  // fails with "no space".
  std::uint64_t free_bytes = kUnlimited;
  // New files and folders that still fit; the next one fails with "no space".
  std::uint64_t free_entries = kUnlimited;
  // Changes of entries (new, renamed or removed) it takes before it turns read-only: from then
  // on every change and write fails with "read-only file system".
  std::uint64_t changes_before_read_only = kUnlimited;
};

// Sets `disk` up in place of any earlier one.
void simulate_disk(SimulatedDisk disk);

// Ends the stand-in: its folder is an ordinary one again.
void end_simulated_disk();

namespace detail {

// True while a disk is simulated: the one cost the checks below have otherwise.
[[nodiscard]] bool simulating_disk();

// The checks the writing calls make first, each charging the disk what the call takes: the
// error to fail with instead, or nullopt when it fits (always, for a path not on the disk).
[[nodiscard]] std::optional<IoError> simulated_new_entry(std::string_view path);
// A change of the entry at `path` (a rename: of `path` to `other`, on the disk when either is).
[[nodiscard]] std::optional<IoError> simulated_change(std::string_view path,
                                                      std::string_view other = {});

struct SimulatedWrite {
  std::uint64_t fits;            // the first bytes to write
  std::optional<IoError> error;  // then this, when not all of them fit
};
[[nodiscard]] SimulatedWrite simulated_write(std::string_view path, std::uint64_t size);

}  // namespace detail

}  // namespace tolvik::platform
