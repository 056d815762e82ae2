#include "platform/dir_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/fs.hpp"

namespace tolvik::platform {

namespace {

constexpr std::size_t kMaxOpen = 10;

enum class Kind { Folder, Link, Other };

struct Level {
  DIR* dir = nullptr;  // null once its rest has been read into `buffered`
  std::vector<std::pair<std::string, Kind>> buffered;
  std::size_t next = 0;
  std::string path;
};

Kind kind_of(const dirent* e, const std::string& path) {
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
  if (::lstat(path.c_str(), &st) != 0) return Kind::Other;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISLNK(st.st_mode)) return Kind::Link;
  return Kind::Other;
}

bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The next entry of a level, or false at its end (a read error ends it too).
bool next_entry(Level& level, std::string& name, Kind& kind) {
  if (!level.dir) {
    if (level.next >= level.buffered.size()) return false;
    auto& [n, k] = level.buffered[level.next++];
    name = std::move(n);
    kind = k;
    return true;
  }
  while (const dirent* e = ::readdir(level.dir)) {
    if (is_dot(e->d_name)) continue;
    name = e->d_name;
    kind = kind_of(e, join(level.path, name));
    return true;
  }
  return false;
}

void buffer_rest(Level& level) {
  std::string name;
  Kind kind;
  while (next_entry(level, name, kind)) level.buffered.emplace_back(std::move(name), kind);
  ::closedir(level.dir);
  level.dir = nullptr;
}

}  // namespace

void walk_files(const std::string& root, const std::function<void(std::string&&)>& on_file) {
  struct stat st {};
  if (root.empty() || ::stat(root.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    on_file(std::string(root));
    return;
  }
  DIR* top = ::opendir(root.c_str());
  if (!top) return;
  std::vector<Level> stack;
  stack.push_back({top, {}, 0, root});
  std::size_t open = 1;
  std::string name;
  Kind kind;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!next_entry(level, name, kind)) {
      if (level.dir) {
        ::closedir(level.dir);
        --open;
      }
      stack.pop_back();
      continue;
    }
    std::string path = join(level.path, name);
    if (kind == Kind::Link) continue;
    if (kind == Kind::Other) {
      on_file(std::move(path));
      continue;
    }
    int fd = level.dir ? ::openat(::dirfd(level.dir), name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                       : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    stack.push_back({sub, {}, 0, std::move(path)});
    ++open;
  }
}

}  // namespace tolvik::platform
