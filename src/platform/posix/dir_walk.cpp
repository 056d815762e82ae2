#include "platform/dir_walk.hpp"
#include "platform/posix/native_path.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tolvik::platform {

namespace {

constexpr std::size_t kMaxOpen = 10;

enum class Kind { Folder, Link, Other };

struct Level {
  DIR* dir = nullptr;  // null once its rest has been read into `buffered`
  std::vector<std::pair<std::string, Kind>> buffered;
  std::size_t next = 0;
  // The length of this folder's path with its separator: the walk keeps one path buffer, and
  // an entry of this folder is that much of it followed by the entry's name.
  std::size_t prefix = 0;
};

Kind kind_of(const dirent* e, DIR* dir) {
  switch (e->d_type) {
    case DT_DIR:
      return Kind::Folder;
    case DT_LNK:
      return Kind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::Other;
  }
  struct stat st {};
  if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return Kind::Other;
}

bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Puts the next entry's name after the level's prefix in `path`; false at the level's end (a
// read error ends it too).
bool next_entry(Level& level, std::string& path, Kind& kind) {
  if (!level.dir) {
    if (level.next >= level.buffered.size()) return false;
    const auto& [name, k] = level.buffered[level.next++];
    path.resize(level.prefix);
    path += name;
    kind = k;
    return true;
  }
  while (const dirent* e = ::readdir(level.dir)) {
    if (is_dot(e->d_name)) continue;
    path.resize(level.prefix);
    path += e->d_name;
    kind = kind_of(e, level.dir);
    return true;
  }
  return false;
}

void buffer_rest(Level& level) {
  while (const dirent* e = ::readdir(level.dir)) {
    if (!is_dot(e->d_name)) level.buffered.emplace_back(e->d_name, kind_of(e, level.dir));
  }
  ::closedir(level.dir);
  level.dir = nullptr;
}

}  // namespace

void walk_files(const std::string& root, const std::function<void(std::string_view)>& on_file) {
  struct stat st {};
  if (root.empty() || ::stat(posix::native_path(root), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    on_file(root);
    return;
  }
  DIR* top = ::opendir(posix::native_path(root));
  if (!top) return;
  std::string path = root;
  if (path.back() != '/') path += '/';
  std::vector<Level> stack;
  stack.push_back({top, {}, 0, path.size()});
  std::size_t open = 1;
  Kind kind;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!next_entry(level, path, kind)) {
      if (level.dir) {
        ::closedir(level.dir);
        --open;
      }
      stack.pop_back();
      continue;
    }
    if (kind == Kind::Link) continue;
    if (kind == Kind::Other) {
      on_file(path);
      continue;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = level.dir ? ::openat(::dirfd(level.dir), path.c_str() + level.prefix, flags)
                       : ::open(path.c_str(), flags);
    if (fd < 0) continue;
    DIR* sub = ::fdopendir(fd);
    if (!sub) {
      ::close(fd);
      continue;
    }
    if (open >= kMaxOpen) {
      for (auto& l : stack) {
        if (l.dir) {
          buffer_rest(l);
          --open;
          break;
        }
      }
    }
    path += '/';
    stack.push_back({sub, {}, 0, path.size()});
    ++open;
  }
}

}  // namespace tolvik::platform
