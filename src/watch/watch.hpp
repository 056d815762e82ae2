// Folder watchers: each reports every non-folder entry added to its folder to the page as the
// event "scheduler-file-created", and runs its recipe on every file that arrives there once the
// file has settled, reporting each run as "scheduler-file-processed". Watchers of one folder
// share one change watcher and thread, and run their recipes one after the other, in the order
// they were started, on the command thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "json/record.hpp"

namespace tolvik::watch {

inline constexpr const char* kFileCreatedEvent = "scheduler-file-created";
inline constexpr const char* kFileProcessedEvent = "scheduler-file-processed";

// The payload of kFileCreatedEvent (its members stand in the sorted order of a map's keys).
struct FileCreated {
  std::string directory;  // as the watcher was started with it
  std::string path;       // the added entry, as text for the page
  std::string recipe;
};
constexpr auto tolvik_record(json::Tag<FileCreated>) {
  return json::record("FileCreated", json::field("directory", &FileCreated::directory),
                      json::field("path", &FileCreated::path),
                      json::field("recipe", &FileCreated::recipe));
}

// The payload of kFileProcessedEvent, members sorted by name. A folder that became unavailable
// is reported once the same way, with the folder as "path".
struct FileProcessed {
  std::string directory;
  std::optional<std::string> error;
  std::string path;  // the file as it arrived
  std::string recipe;
  std::optional<std::string> result;  // its final path after the recipe
};
constexpr auto tolvik_record(json::Tag<FileProcessed>) {
  return json::record(
      "FileProcessed", json::field("directory", &FileProcessed::directory),
      json::field("error", &FileProcessed::error), json::field("path", &FileProcessed::path),
      json::field("recipe", &FileProcessed::recipe), json::field("result", &FileProcessed::result));
}

struct WatcherInfo {
  std::string id;  // random version-4 UUID
  std::string directory;
  std::string recipe_name;
  bool active = true;
};
constexpr auto tolvik_record(json::Tag<WatcherInfo>) {
  return json::record("WatcherInfo", json::field("id", &WatcherInfo::id),
                      json::field("directory", &WatcherInfo::directory),
                      json::field("recipe_name", &WatcherInfo::recipe_name),
                      json::field("active", &WatcherInfo::active));
}

namespace detail {
class FolderHub;

// A watched folder's thread; destroying it stops the thread and joins it.
class RunningFolder {
 public:
  // Starts the thread; throws std::system_error when it cannot be made.
  explicit RunningFolder(std::shared_ptr<FolderHub> hub);
  ~RunningFolder();
  RunningFolder(const RunningFolder&) = delete;
  RunningFolder& operator=(const RunningFolder&) = delete;
  [[nodiscard]] FolderHub& hub() const;

 private:
  std::shared_ptr<FolderHub> hub_;
  std::thread thread_;
};
}  // namespace detail

struct SchedulerState {
  std::vector<WatcherInfo> watchers;                            // start order
  std::vector<std::shared_ptr<detail::RunningFolder>> folders;  // one per watched folder
};

// Sets the watch up (or joins the one of a folder watched already) and registers it; fails,
// registering nothing, when the folder cannot be watched. Returns the new id.
[[nodiscard]] commands::AppResult<std::string> start_watcher(commands::AppHandle& app,
                                                             std::string directory,
                                                             std::string recipe_name);

// Removes every watcher with `id`; a folder left without watchers has its thread ended before
// this returns. Work the watcher had queued does nothing once it runs.
void stop_watcher(commands::AppHandle& app, const std::string& id);

// Stops every watcher (for an orderly end).
void stop_all_watchers(commands::AppHandle& app);

}  // namespace tolvik::watch
