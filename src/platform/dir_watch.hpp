// Change notification for one folder (not its subfolders): entries added to it (created in it or
// moved in from elsewhere), renamed inside it and removed from it, and the folder itself going
// away (deleted, renamed, or taken off its path by a folder above it renamed). When the system's
// queue of changes overflows, the folder is listed again and every entry that appeared meanwhile
// is reported as added, so no addition is lost.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/file_identity.hpp"

namespace tolvik::platform {

struct DirChange {
  enum class Kind {
    Added,       // `path` appeared (created, moved in, or found by a re-listing)
    Renamed,     // `old_path` took the name `path`, inside the folder
    Removed,     // `path` was deleted or moved out
    Overflowed,  // changes were lost; the Added changes of the re-listing follow it
    FolderGone,  // the folder was deleted, renamed or unmounted, or a folder above it was
                 // renamed; nothing comes after it
  };
  Kind kind = Kind::Added;
  std::string path;      // full path: the folder (absolute) joined with the entry's name
  std::string old_path;  // Renamed only
  friend bool operator==(const DirChange&, const DirChange&) = default;
};

class DirWatcher {
 public:
  // Starts watching `folder`; fails when it is missing, not a folder or not accessible.
  [[nodiscard]] static std::expected<std::unique_ptr<DirWatcher>, IoError> open(
      const std::string& folder);

  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Waits up to `timeout` (forever without one) for changes and returns them in the order
  // they happened; empty when the time ran out; nullopt once stop() was called. For one
  // reading thread at a time.
  [[nodiscard]] std::optional<std::vector<DirChange>> wait(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Ends a pending or later wait(); safe from any thread.
  void stop();
  [[nodiscard]] bool stopped() const;

  // The watched folder, absolute (made so against the working folder at open).
  [[nodiscard]] const std::string& folder() const;
  // The folder's identity (links on its path followed), to tell two paths of one folder apart
  // from two folders.
  [[nodiscard]] FileId folder_id() const;

  struct Impl;

 private:
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvik::platform
