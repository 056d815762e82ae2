// Change notification for one folder (not its subfolders): the entries added to it, created in
// it or moved in from elsewhere. A rename inside the folder adds nothing.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tolvik::platform {

class DirWatcher {
 public:
  // Starts watching `folder`; fails when it is missing, not a folder or not accessible.
  [[nodiscard]] static std::expected<std::unique_ptr<DirWatcher>, IoError> open(
      const std::string& folder);

  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Waits for entries to be added and returns their full paths (the folder, made absolute
  // against the working folder at open, joined with each name) in the order they came;
  // nullopt once stop() was called. For one reading thread at a time.
  [[nodiscard]] std::optional<std::vector<std::string>> wait();

  // Ends a pending or later wait(); safe from any thread.
  void stop();
  [[nodiscard]] bool stopped() const;

  struct Impl;

 private:
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvik::platform
