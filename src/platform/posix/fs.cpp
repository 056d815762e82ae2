/*
 * Path queries, path text helpers and folder changes for Linux. Every path reaches the system
 * through native_path. Changes ask the simulated disk first, which may refuse them with an error
 * code. rename_noreplace tries renameat2 with RENAME_NOREPLACE. Where the kernel or file system
 * lacks that flag, it falls back to link-and-unlink, or to check-then-rename for folders.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/fs.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/rename_fallback.hpp"
#include "platform/simulated_disk.hpp"
#include "text/utf8.hpp"

namespace tolvik::platform {

namespace {

// When the headers have no renameat2 number, ENOSYS sends rename_noreplace to its fallback.
int sys_renameat2(const char* from, const char* to, unsigned flags) {
#ifdef SYS_renameat2
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// mkdir, asking the simulated disk first when the folder would be new.
int make_dir(const std::string& path) {
  struct stat st {};
  // The simulated disk is asked only about a folder that does not exist yet.
  if (detail::simulating_disk() && ::lstat(posix::native_path(path), &st) != 0 && errno == ENOENT) {
    std::string parent = parent_of(path);
    // With the parent missing, the real mkdir fails with ENOENT anyway, so the simulated disk is
    // asked only when the parent exists or there is none.
    if (parent.empty() || path_taken(parent)) {
      if (auto refused = detail::simulated_new_entry(path)) {
        // A refusal comes back through errno, like mkdir's own, so callers handle both the same
        // way.
        errno = refused->code;
        return -1;
      }
    }
  }
  return ::mkdir(posix::native_path(path), 0777);
}

}  // namespace

std::expected<void, IoError> rename_noreplace_fallback(const std::string& from,
                                                       const std::string& to) {
  struct stat st {};
  if (::lstat(posix::native_path(from), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) {
    // link() fails with EEXIST when the target is taken, so nothing is replaced.
    if (::link(posix::native_path(from), posix::native_path(to)) == 0) {
      // Both names now point at the file; if the old name cannot be removed, the new link is
      // dropped and the error reported.
      if (::unlink(posix::native_path(from)) != 0) {
        IoError e = last_error();
        ::unlink(posix::native_path(to));
        return std::unexpected(e);
      }
      return {};
    }
    int err = errno;
    // These errors only mean hard links are unavailable here, so the code falls through to the
    // check below; any other error is final.
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) {
      return std::unexpected(io_error(err));
    }
  }
  // Folders, and file systems without hard links: checked, then renamed. Only a process
  // racing us between the two calls could slip a file in.
  struct stat target {};
  // lstat counts even a dangling symlink at `to` as taken.
  if (::lstat(posix::native_path(to), &target) == 0) return std::unexpected(io_error(EEXIST));
  if (errno != ENOENT) return std::unexpected(last_error());
  if (::rename(posix::native_path(from), posix::native_path(to)) != 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, IoError> rename_noreplace(const std::string& from, const std::string& to) {
  if (auto refused = detail::simulated_change(from, to)) return std::unexpected(*refused);
  if (sys_renameat2(posix::native_path(from), posix::native_path(to), RENAME_NOREPLACE) == 0)
    return {};
  int err = errno;
  // EINVAL: the file system has no RENAME_NOREPLACE (or the move is invalid, which the
  // fallback reports again).
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) {
    return std::unexpected(io_error(err));
  }
  return rename_noreplace_fallback(from, to);
}

// With follow_links, a symlink reports its target's kind. A missing path, or a dangling link when
// following, gives nullopt.
std::optional<EntryKind> entry_kind(const std::string& path, bool follow_links) {
  struct stat st {};
  int rc =
      follow_links ? ::stat(posix::native_path(path), &st) : ::lstat(posix::native_path(path), &st);
  if (rc != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(st.st_mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

// lstat, so a dangling symlink still counts as taken.
bool path_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(posix::native_path(path), &st) == 0;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat st {};
  if (::stat(posix::native_path(path), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Same device and inode after following links; false if either path cannot be read.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(posix::native_path(a), &sa) != 0 || ::stat(posix::native_path(b), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::vector<std::string>> list_dir(const std::string& dir) {
  // An empty dir means the current folder. Names come in readdir's order, unsorted.
  DIR* d = ::opendir(posix::native_path(dir.empty() ? std::string(".") : dir));
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

std::expected<void, IoError> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  auto is_dir = [&] {
    struct stat st {};
    return ::stat(posix::native_path(path), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // Try the folder itself first, so the error is the system's own for the first component
  // that is in the way ("File exists" for a file at the path, "Not a directory" above it).
  if (make_dir(path) == 0) return {};
  int err = errno;
  if (err != ENOENT) {
    // EEXIST from an existing folder, possibly made by another process, is success.
    if (is_dir()) return {};
    return std::unexpected(io_error(err));
  }
  std::string parent = parent_of(path);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  // Stops at the top, where there is no parent left to create.
  if (parent.empty() || parent == path) return std::unexpected(io_error(err));
  if (auto r = create_dir_all(parent); !r) return r;
  if (make_dir(path) == 0) return {};
  err = errno;
  // Another process may have made the folder between the two calls.
  if (is_dir()) return {};
  return std::unexpected(io_error(err));
}

// Trailing slashes are ignored: "/a/b/" gives "/a", "/a" gives "/", "a" gives "", and "///" gives
// "/".
std::string parent_of(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "" : "/";
  auto slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "/a/b/" gives "b"; "/" and "" give "".
std::string file_name_of(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  auto slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Trailing slashes and "/." steps are dropped first, so "a/b/." gives "b", while "." and "/." give
// "".
std::string_view last_component(std::string_view path) {
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return {};
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      if (path.empty()) return {};
      continue;
    }
    break;
  }
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// Purely textual, with no file system access: "a/./b/../c" becomes "a/c".
std::string normalize_lexically(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

std::string to_display(const std::string& raw) { return text::to_valid_utf8(raw); }

std::string fit_component(std::string_view prefix, std::string_view name) {
  constexpr std::size_t kComponentBytes = NAME_MAX;
  // The prefix and name together must fit one component of NAME_MAX bytes; a prefix that long or
  // longer leaves no room.
  std::size_t room = prefix.size() < kComponentBytes ? kComponentBytes - prefix.size() : 0;
  // A name holding U+0000 names no file; cut short, it might name one.
  if (name.size() > room && name.find('\0') == std::string_view::npos) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  std::string out(prefix);
  out += name;
  return out;
}

}  // namespace tolvik::platform
