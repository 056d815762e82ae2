// inotify on the folder alone; an eventfd wakes the reader when the watcher is stopped.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/dir_watch.hpp"
#include "platform/fs.hpp"
#include "platform/posix/native_path.hpp"

namespace tolvik::platform {

struct DirWatcher::Impl {
  int inotify_fd = -1;
  int stop_fd = -1;
  std::string folder;  // absolute
  std::atomic<bool> stopped{false};
  // Cookies of entries renamed away from the folder whose arrival half may still come; a
  // matching IN_MOVED_TO is a rename inside the folder, not an addition.
  std::unordered_set<std::uint32_t> moved_away;

  ~Impl() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {

constexpr std::size_t kMaxPendingCookies = 4096;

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
  if (::inotify_add_watch(impl->inotify_fd, posix::native_path(folder),
                          IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    return std::unexpected(last_error());
  }
  return std::unique_ptr<DirWatcher>(new DirWatcher(std::move(impl)));
}

std::optional<std::vector<std::string>> DirWatcher::wait() {
  alignas(inotify_event) char buf[64 * 1024];
  while (!impl_->stopped.load()) {
    pollfd fds[2] = {{impl_->inotify_fd, POLLIN, 0}, {impl_->stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[1].revents != 0 || impl_->stopped.load()) break;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(impl_->inotify_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    std::vector<std::string> added;
    for (char* p = buf; p < buf + n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->len == 0) continue;  // about the folder itself
      if (ev->mask & IN_MOVED_FROM) {
        if (impl_->moved_away.size() >= kMaxPendingCookies) impl_->moved_away.clear();
        impl_->moved_away.insert(ev->cookie);
        continue;
      }
      if ((ev->mask & IN_MOVED_TO) && impl_->moved_away.erase(ev->cookie) > 0) continue;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) added.push_back(join(impl_->folder, ev->name));
    }
    if (!added.empty()) return added;
  }
  return std::nullopt;
}

void DirWatcher::stop() {
  impl_->stopped.store(true);
  std::uint64_t one = 1;
  (void)!::write(impl_->stop_fd, &one, sizeof one);
}

bool DirWatcher::stopped() const { return impl_->stopped.load(); }

}  // namespace tolvik::platform
