// inotify on the folder, and on each folder above it for its own move or deletion (renaming an
// ancestor takes the folder away from its path and tells the folder nothing); an eventfd wakes
// the reader when the watcher is stopped. The folder's entries are mirrored by name and inode,
// so that after an overflow a re-listing tells which entries are new. The folder is reached by
// its path throughout.
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "platform/dir_watch.hpp"
#include "platform/fs.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

namespace {

// The half of a rename that names the old entry, waiting for the half that names the new one.
struct MovedAway {
  std::uint32_t cookie = 0;
  std::string name;
};

}  // namespace

struct DirWatcher::Impl {
  int inotify_fd = -1;
  int stop_fd = -1;
  int folder_wd = -1;
  std::string folder;  // absolute
  FileId folder_id;
  std::atomic<bool> stopped{false};
  bool gone = false;
  std::unordered_map<std::string, ino_t> entries;  // name → inode (0: unknown)
  std::optional<MovedAway> moved_away;

  ~Impl() {
    for (int fd : {inotify_fd, stop_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // By path: a descriptor held open on the folder would keep its deletion from being told.
  ino_t inode_of(const std::string& name) const {
    struct stat st {};
    return ::lstat(posix::native_path(join(folder, name)), &st) == 0 ? st.st_ino : 0;
  }

  // True while the folder's path still leads to the folder first watched.
  bool still_reached() const {
    struct stat st {};
    return ::stat(posix::native_path(folder), &st) == 0 &&
           FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} ==
               folder_id;
  }

  // The folder's entries now, by name; false when it cannot be read.
  bool list(std::unordered_map<std::string, ino_t>& out) const {
    DIR* dir = ::opendir(posix::native_path(folder));
    if (!dir) return false;
    while (const dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      out.emplace(std::string(n), e->d_ino);
    }
    ::closedir(dir);
    return true;
  }

  void flush_moved_away(std::vector<DirChange>& out) {
    if (!moved_away) return;
    entries.erase(moved_away->name);
    out.push_back({DirChange::Kind::Removed, join(folder, moved_away->name), {}});
    moved_away.reset();
  }

  void add(const std::string& name, std::vector<DirChange>& out) {
    ino_t ino = inode_of(name);
    auto [it, inserted] = entries.try_emplace(name, ino);
    // Already known as this very file: a re-listing reported it before its event came.
    if (!inserted && ino != 0 && it->second == ino) return;
    it->second = ino;
    out.push_back({DirChange::Kind::Added, join(folder, name), {}});
  }

  // After lost changes: what the folder holds now against what was known, new entries oldest
  // first.
  void relist(std::vector<DirChange>& out) {
    out.push_back({DirChange::Kind::Overflowed, folder, {}});
    std::unordered_map<std::string, ino_t> now;
    if (!list(now)) return;
    for (const auto& [name, ino] : entries) {
      if (!now.contains(name)) out.push_back({DirChange::Kind::Removed, join(folder, name), {}});
    }
    struct New {
      std::string name;
      std::int64_t sec, nsec;
    };
    std::vector<New> added;
    for (const auto& [name, ino] : now) {
      auto it = entries.find(name);
      if (it != entries.end() && it->second == ino) continue;
      struct stat st {};
      ::lstat(posix::native_path(join(folder, name)), &st);
      added.push_back({name, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    std::sort(added.begin(), added.end(), [](const New& a, const New& b) {
      return std::tie(a.sec, a.nsec, a.name) < std::tie(b.sec, b.nsec, b.name);
    });
    for (const auto& n : added) out.push_back({DirChange::Kind::Added, join(folder, n.name), {}});
    entries = std::move(now);
  }

  void go_away(std::vector<DirChange>& out) {
    flush_moved_away(out);
    out.push_back({DirChange::Kind::FolderGone, folder, {}});
    gone = true;
    // A moved folder would go on reporting from its new place.
    ::close(inotify_fd);
    inotify_fd = -1;
  }

  void take(const inotify_event& ev, std::vector<DirChange>& out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      flush_moved_away(out);
      // The lost changes may have held the folder's own move or an ancestor's.
      if (still_reached()) {
        relist(out);
      } else {
        go_away(out);
      }
      return;
    }
    if (ev.wd != folder_wd) {
      // A folder above moved or went: gone unless the path still leads here (moved back).
      if (!still_reached()) go_away(out);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      go_away(out);
      return;
    }
    if (ev.len == 0) return;
    const char* name = ev.name;
    if (ev.mask & IN_MOVED_TO) {
      if (moved_away && moved_away->cookie == ev.cookie) {
        auto node = entries.extract(moved_away->name);
        ino_t ino = node.empty() ? inode_of(name) : node.mapped();
        entries.insert_or_assign(name, ino);
        out.push_back(
            {DirChange::Kind::Renamed, join(folder, name), join(folder, moved_away->name)});
        moved_away.reset();
        return;
      }
      flush_moved_away(out);
      add(name, out);
      return;
    }
    flush_moved_away(out);
    if (ev.mask & IN_MOVED_FROM) {
      moved_away = MovedAway{ev.cookie, name};
    } else if (ev.mask & IN_CREATE) {
      add(name, out);
    } else if (ev.mask & IN_DELETE) {
      entries.erase(name);
      out.push_back({DirChange::Kind::Removed, join(folder, name), {}});
    }
  }
};

namespace {

constexpr int kRenamePairWaitMs = 20;

std::expected<std::string, IoError> absolute(const std::string& folder) {
  if (folder.starts_with('/')) return folder;
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(last_error());
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return join(cwd, folder);
}

// The folders above `path` by its text: "/", "/a", "/a/b" for "/a/b/c".
std::vector<std::string> folders_above(const std::string& path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') out.push_back(i == 0 ? "/" : path.substr(0, i));
  }
  return out;
}

// Watches the folders above the watched one, as its path names them and where its links lead,
// for their own move or deletion. Added to any watch already on that folder (the path may pass
// through the watched folder itself). One that cannot be watched is passed over: the folder's
// own watch still works.
void watch_folders_above(int inotify_fd, const std::string& folder) {
  std::vector<std::string> above = folders_above(folder);
  if (char* real = ::realpath(posix::native_path(folder), nullptr)) {
    for (auto& f : folders_above(real)) above.push_back(std::move(f));
    std::free(real);
  }
  for (const auto& f : above) {
    (void)::inotify_add_watch(inotify_fd, posix::native_path(f),
                              IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_MASK_ADD);
  }
}

}  // namespace

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirWatcher::~DirWatcher() = default;

std::expected<std::unique_ptr<DirWatcher>, IoError> DirWatcher::open(const std::string& folder) {
  auto impl = std::make_unique<Impl>();
  auto abs = absolute(folder);
  if (!abs) return std::unexpected(abs.error());
  impl->folder = std::move(*abs);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return std::unexpected(last_error());
  impl->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->stop_fd < 0) return std::unexpected(last_error());
  // The path exactly as given; IN_ONLYDIR refuses a file.
  impl->folder_wd =
      ::inotify_add_watch(impl->inotify_fd, posix::native_path(folder),
                          IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK);
  if (impl->folder_wd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::stat(posix::native_path(impl->folder), &st) != 0) return std::unexpected(last_error());
  impl->folder_id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  watch_folders_above(impl->inotify_fd, impl->folder);
  // Watched first, listed second: an entry made in between is known and its event then adds
  // nothing new.
  if (!impl->list(impl->entries)) return std::unexpected(last_error());
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

std::optional<std::vector<DirChange>> DirWatcher::wait(
    std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  alignas(inotify_event) char buf[64 * 1024];
  std::vector<DirChange> out;
  Impl& d = *impl_;
  while (!d.stopped.load()) {
    int wait_ms = -1;
    if (d.moved_away) {
      wait_ms = kRenamePairWaitMs;
    } else if (timeout) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    pollfd fds[2] = {{d.stop_fd, POLLIN, 0}, {d.inotify_fd, POLLIN, 0}};
    int ready = ::poll(fds, d.gone ? 1 : 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[0].revents != 0 || d.stopped.load()) break;
    if (ready == 0) {
      // The other half of a rename did not come: the entry was moved out of the folder.
      if (d.moved_away) {
        d.flush_moved_away(out);
        if (!out.empty()) return out;
        continue;
      }
      return out;
    }
    if (d.gone || fds[1].revents == 0) continue;
    ssize_t n = ::read(d.inotify_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    for (char* p = buf; p < buf + n && !d.gone;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      d.take(*ev, out);
    }
    // A rename's first half at the end of a read: its second half is read before returning.
    if (!out.empty() && !d.moved_away) return out;
  }
  return std::nullopt;
}

void DirWatcher::stop() {
  impl_->stopped.store(true);
  std::uint64_t one = 1;
  (void)!::write(impl_->stop_fd, &one, sizeof one);
}

bool DirWatcher::stopped() const { return impl_->stopped.load(); }

const std::string& DirWatcher::folder() const { return impl_->folder; }

FileId DirWatcher::folder_id() const { return impl_->folder_id; }

}  // namespace tolvik::platform
