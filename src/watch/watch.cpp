#include "watch/watch.hpp"

#include <system_error>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"

namespace tolvik::watch {

RunningWatcher::RunningWatcher(commands::AppHandle& app,
                               std::unique_ptr<platform::DirWatcher> watcher, std::string directory,
                               std::string recipe_name)
    : watcher_(std::move(watcher)) {
  thread_ =
      std::thread([&app, w = watcher_.get(), dir = std::move(directory),
                   recipe = std::move(recipe_name)] { run_folder_watcher(app, *w, dir, recipe); });
}

RunningWatcher::~RunningWatcher() {
  watcher_->stop();
  if (thread_.joinable()) thread_.join();
}

void run_folder_watcher(commands::AppHandle& app, platform::DirWatcher& watcher,
                        const std::string& directory, const std::string& recipe_name) {
  while (auto added = watcher.wait()) {
    for (const auto& path : *added) {
      // Nothing more once stopped, even from a burst already read.
      if (watcher.stopped()) return;
      auto kind = platform::entry_kind(path, true);
      if (!kind || *kind == platform::EntryKind::Directory) continue;
      app.emit(kFileCreatedEvent,
               json::to_value(FileCreated{directory, platform::to_display(path), recipe_name}));
    }
  }
}

commands::AppResult<std::string> start_watcher(commands::AppHandle& app, std::string directory,
                                               std::string recipe_name) {
  auto cannot_watch = [&](const platform::IoError& e) {
    return std::unexpected(
        commands::AppError::file_operation("无法监视目录 " + directory + ": " + e.text()));
  };
  auto watcher = platform::DirWatcher::open(directory);
  if (!watcher) return cannot_watch(watcher.error());
  std::unique_ptr<RunningWatcher> running;
  try {
    running = std::make_unique<RunningWatcher>(app, std::move(*watcher), directory, recipe_name);
  } catch (const std::system_error& e) {
    return cannot_watch(platform::io_error(e.code().value()));
  }
  WatcherInfo info{platform::uuid_v4(), std::move(directory), std::move(recipe_name), true};
  std::string id = info.id;
  auto state = app.state<SchedulerState>().lock();
  state->running.emplace(id, std::move(running));
  state->watchers.push_back(std::move(info));
  return id;
}

void stop_watcher(commands::AppHandle& app, const std::string& id) {
  std::unique_ptr<RunningWatcher> ending;
  {
    auto state = app.state<SchedulerState>().lock();
    std::erase_if(state->watchers, [&](const WatcherInfo& w) { return w.id == id; });
    if (auto it = state->running.find(id); it != state->running.end()) {
      ending = std::move(it->second);
      state->running.erase(it);
    }
  }
  // Joined outside the lock: the thread may be busy sending an event.
}

}  // namespace tolvik::watch
