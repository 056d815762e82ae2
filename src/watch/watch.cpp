#include "watch/watch.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "diagnostics/log.hpp"
#include "json/json.hpp"
#include "platform/dir_watch.hpp"
#include "platform/fs.hpp"
#include "platform/random.hpp"
#include "watch/recipe_run.hpp"
#include "watch/settle.hpp"

namespace tolvik::watch {

namespace {

using Clock = std::chrono::steady_clock;

// How often waiting files are looked at.
constexpr std::chrono::milliseconds kLookInterval{250};

struct StampHash {
  std::size_t operator()(const platform::FileStamp& s) const noexcept {
    return std::hash<platform::FileId>{}(s.id) ^
           (std::hash<std::int64_t>{}(s.modified_nanoseconds) * 31 + s.size);
  }
};

// The files recipes left in the folder, as they left them; the oldest are forgotten first.
class HandledFiles {
 public:
  void add(const std::vector<platform::FileStamp>& stamps) {
    for (const auto& s : stamps) {
      if (!set_.insert(s).second) continue;
      order_.push_back(s);
      if (order_.size() > kKept) {
        set_.erase(order_.front());
        order_.pop_front();
      }
    }
  }
  [[nodiscard]] bool contains(const platform::FileStamp& s) const { return set_.contains(s); }

 private:
  static constexpr std::size_t kKept = 100'000;
  std::unordered_set<platform::FileStamp, StampHash> set_;
  std::deque<platform::FileStamp> order_;
};

}  // namespace

namespace detail {

struct Subscriber {
  std::string id;
  std::string directory;  // as started
  std::string folder;     // absolute
  std::string recipe;
};

// One watched folder: its change watcher, the files waiting to settle (on its thread), and the
// watchers of the folder in start order.
class FolderHub : public std::enable_shared_from_this<FolderHub> {
 public:
  FolderHub(commands::AppHandle& app, std::unique_ptr<platform::DirWatcher> watcher)
      : app_(app), watcher_(std::move(watcher)), folder_id_(watcher_->folder_id()) {}
  FolderHub(const FolderHub&) = delete;
  FolderHub& operator=(const FolderHub&) = delete;

  // Ends the thread's wait, and makes the work it queued do nothing; safe from any thread.
  void stop() {
    stopped_.store(true);
    watcher_->stop();
  }

  // The body of the folder's thread: changes in, settled files out to the command thread.
  void run() {
    constexpr auto kNone = Clock::time_point::max();
    SettleQueue waiting;
    Clock::time_point next_look = kNone;  // none while nothing waits
    while (true) {
      std::optional<std::chrono::milliseconds> timeout;
      if (next_look != kNone) {
        timeout = std::max(std::chrono::milliseconds(0),
                           std::chrono::ceil<std::chrono::milliseconds>(next_look - Clock::now()));
      }
      auto changes = watcher_->wait(timeout);
      if (!changes) return;
      for (const auto& change : *changes) {
        // Nothing more once stopped, even from a burst already read.
        if (stopped_.load()) return;
        on_change(change, waiting);
      }
      if (gone_.load()) waiting.clear();
      if (waiting.empty()) {
        next_look = kNone;
        continue;
      }
      const auto now = Clock::now();
      if (next_look == kNone) next_look = now;  // a first look at once, to start its second
      if (now < next_look) continue;
      for (const auto& path : waiting.take_settled(now, look_at)) {
        app_.post([weak = weak_from_this(), name = platform::file_name_of(path)] {
          if (auto hub = weak.lock()) hub->process(name);
        });
      }
      next_look = now + kLookInterval;
    }
  }

  [[nodiscard]] bool watches(const platform::FileId& folder) const {
    return !gone_.load() && folder_id_ == folder;
  }

  void add(Subscriber s) {
    std::lock_guard l(mutex_);
    subscribers_.push_back(std::move(s));
  }

  // Removes the watcher `id`; true when it was here and the folder has no watcher left.
  bool remove(const std::string& id) {
    std::lock_guard l(mutex_);
    auto n = std::erase_if(subscribers_, [&](const Subscriber& s) { return s.id == id; });
    return n > 0 && subscribers_.empty();
  }

 private:
  std::vector<Subscriber> subscribers() const {
    std::lock_guard l(mutex_);
    return subscribers_;
  }

  void on_change(const platform::DirChange& change, SettleQueue& waiting) {
    using Kind = platform::DirChange::Kind;
    switch (change.kind) {
      case Kind::Added:
        announce(platform::file_name_of(change.path));
        if (!is_left_alone(platform::file_name_of(change.path))) waiting.arrive(change.path);
        break;
      case Kind::Renamed: {
        const bool final_name = !is_left_alone(platform::file_name_of(change.path));
        if (waiting.contains(change.old_path)) {
          if (final_name) {
            waiting.rename(change.old_path, change.path);
          } else {
            waiting.remove(change.old_path);
          }
        } else if (final_name && is_left_alone(platform::file_name_of(change.old_path))) {
          // A download or copy that took its final name has arrived.
          waiting.arrive(change.path);
        } else {
          waiting.remove(change.path);
        }
        break;
      }
      case Kind::Removed:
        waiting.remove(change.path);
        break;
      case Kind::Overflowed:
        diagnostics::log(diagnostics::Level::Warn, "tolvik_lib",
                         "Change notification overflowed for {}; the folder was listed again",
                         platform::to_display(watcher_->folder()));
        break;
      case Kind::FolderGone:
        gone_.store(true);
        diagnostics::log(diagnostics::Level::Warn, "tolvik_lib", "Watched folder unavailable: {}",
                         platform::to_display(watcher_->folder()));
        app_.post([weak = weak_from_this()] {
          if (auto hub = weak.lock()) hub->report_gone();
        });
        break;
    }
  }

  // "scheduler-file-created" for an added entry that is not a folder (links followed).
  void announce(const std::string& name) {
    auto kind = platform::entry_kind(platform::join(watcher_->folder(), name), true);
    if (!kind || *kind == platform::EntryKind::Directory) return;
    for (const auto& s : subscribers()) {
      app_.emit(kFileCreatedEvent,
                json::to_value(FileCreated{
                    s.directory, platform::to_display(platform::join(s.folder, name)), s.recipe}));
    }
  }

  void report_gone() {
    if (stopped_.load()) return;
    for (const auto& s : subscribers()) {
      app_.emit(kFileProcessedEvent, json::to_value(FileProcessed{
                                         s.directory, "监控目录不可用: " + s.directory,
                                         platform::to_display(s.folder), s.recipe, std::nullopt}));
    }
  }

  // On the command thread: every watcher's recipe on the settled file `name`, in start order,
  // each on the file where the one before left it.
  void process(const std::string& name) {
    if (stopped_.load() || gone_.load()) return;
    const auto subs = subscribers();
    if (subs.empty()) return;
    std::string current = platform::join(subs.front().folder, name);
    auto stamp = platform::file_stamp(current);
    if (!stamp) return;  // gone again before its turn
    {
      std::lock_guard l(mutex_);
      if (handled_.contains(*stamp)) return;
    }
    for (const auto& s : subs) {
      if (stopped_.load()) return;
      RecipeRun run = run_recipe(app_, s.recipe, current);
      {
        std::lock_guard l(mutex_);
        handled_.add(run.handled);
      }
      std::optional<std::string> result;
      if (run.result) result = platform::to_display(*run.result);
      app_.emit(kFileProcessedEvent,
                json::to_value(FileProcessed{s.directory, std::move(run.error),
                                             platform::to_display(platform::join(s.folder, name)),
                                             s.recipe, std::move(result)}));
      current = std::move(run.current);
    }
  }

  commands::AppHandle& app_;
  std::unique_ptr<platform::DirWatcher> watcher_;
  const platform::FileId folder_id_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> gone_{false};
  mutable std::mutex mutex_;
  std::vector<Subscriber> subscribers_;  // start order
  HandledFiles handled_;
};

RunningFolder::RunningFolder(std::shared_ptr<FolderHub> hub) : hub_(std::move(hub)) {
  // The thread holds the hub too: work it posted may still look at it after this is gone.
  thread_ = std::thread([hub = hub_] { hub->run(); });
}

RunningFolder::~RunningFolder() {
  hub_->stop();
  if (thread_.joinable()) thread_.join();
}

FolderHub& RunningFolder::hub() const { return *hub_; }

}  // namespace detail

commands::AppResult<std::string> start_watcher(commands::AppHandle& app, std::string directory,
                                               std::string recipe_name) {
  auto cannot_watch = [&](const platform::IoError& e) {
    return std::unexpected(
        commands::AppError::file_operation("无法监视目录 " + directory + ": " + e.text()));
  };
  auto watcher = platform::DirWatcher::open(directory);
  if (!watcher) return cannot_watch(watcher.error());
  detail::Subscriber sub{platform::uuid_v4(), directory, (*watcher)->folder(), recipe_name};
  const std::string id = sub.id;
  auto state = app.state<SchedulerState>().lock();
  auto running = std::find_if(state->folders.begin(), state->folders.end(), [&](const auto& f) {
    return f->hub().watches((*watcher)->folder_id());
  });
  if (running != state->folders.end()) {
    (*running)->hub().add(std::move(sub));
  } else {
    auto hub = std::make_shared<detail::FolderHub>(app, std::move(*watcher));
    hub->add(std::move(sub));
    try {
      state->folders.push_back(std::make_shared<detail::RunningFolder>(std::move(hub)));
    } catch (const std::system_error& e) {
      return cannot_watch(platform::io_error(e.code().value()));
    }
  }
  state->watchers.push_back(WatcherInfo{id, std::move(directory), std::move(recipe_name), true});
  return id;
}

namespace {

// Joined outside the state's lock: a folder's thread may be busy sending an event.
void end_all(std::vector<std::shared_ptr<detail::RunningFolder>> ending) { ending.clear(); }

}  // namespace

void stop_watcher(commands::AppHandle& app, const std::string& id) {
  std::vector<std::shared_ptr<detail::RunningFolder>> ending;
  {
    auto state = app.state<SchedulerState>().lock();
    std::erase_if(state->watchers, [&](const WatcherInfo& w) { return w.id == id; });
    std::erase_if(state->folders, [&](const auto& folder) {
      if (!folder->hub().remove(id)) return false;
      ending.push_back(folder);
      return true;
    });
  }
  end_all(std::move(ending));
}

void stop_all_watchers(commands::AppHandle& app) {
  std::vector<std::shared_ptr<detail::RunningFolder>> ending;
  {
    auto state = app.state<SchedulerState>().lock();
    state->watchers.clear();
    ending = std::move(state->folders);
    state->folders.clear();
  }
  end_all(std::move(ending));
}

}  // namespace tolvik::watch
