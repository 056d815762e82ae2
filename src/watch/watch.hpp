// Folder watchers: each reports every non-folder entry added to its folder to the page as the
// event "scheduler-file-created", from a thread of its own, until it is stopped.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "json/record.hpp"
#include "platform/dir_watch.hpp"

namespace tolvik::watch {

inline constexpr const char* kFileCreatedEvent = "scheduler-file-created";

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

// A started watcher's thread and change watcher; destroying it stops and joins the thread.
class RunningWatcher {
 public:
  RunningWatcher(commands::AppHandle& app, std::unique_ptr<platform::DirWatcher> watcher,
                 std::string directory, std::string recipe_name);
  ~RunningWatcher();
  RunningWatcher(const RunningWatcher&) = delete;
  RunningWatcher& operator=(const RunningWatcher&) = delete;

 private:
  std::unique_ptr<platform::DirWatcher> watcher_;
  std::thread thread_;
};

struct SchedulerState {
  std::vector<WatcherInfo> watchers;                                         // start order
  std::unordered_map<std::string, std::unique_ptr<RunningWatcher>> running;  // by id
};

// The body of one watcher thread: reports each added entry that is still there and is not a
// folder (links followed), until the watcher is stopped.
void run_folder_watcher(commands::AppHandle& app, platform::DirWatcher& watcher,
                        const std::string& directory, const std::string& recipe_name);

// Sets the watch up, starts its thread and registers it; fails, registering nothing, when the
// folder cannot be watched. Returns the new id.
[[nodiscard]] commands::AppResult<std::string> start_watcher(commands::AppHandle& app,
                                                             std::string directory,
                                                             std::string recipe_name);

// Removes every watcher with `id` and ends its thread before returning.
void stop_watcher(commands::AppHandle& app, const std::string& id);

}  // namespace tolvik::watch
