// The freedesktop.org trash: a trash folder holds files/ (the trashed entries) and info/ (one
// "<name>.trashinfo" per entry, naming its old place and the time it came). The user's trash is
// $XDG_DATA_HOME/Trash (~/.local/share/Trash by default) and serves the volume it lies on; a file
// on another volume goes to "$topdir/.Trash-$uid" at the top of its own volume, so that trashing
// is always a rename and never a copy.
#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/file_handle.hpp"
#include "platform/fs.hpp"
#include "platform/posix/native_path.hpp"
#include "platform/posix/temp_file.hpp"

namespace tolvik::platform {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";

// The folder above `path` ("/" above "/a"); `path` is absolute and has no trailing separator.
std::string folder_above(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The user's trash folder; nullopt when neither XDG_DATA_HOME nor HOME says where it is.
std::optional<std::string> home_trash() {
  // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return join(data, "Trash");
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return join(join(home, ".local/share"), "Trash");
  return std::nullopt;
}

// The device of `path`, or of its nearest existing ancestor.
std::optional<dev_t> device_near(std::string path) {
  for (;;) {
    struct stat st {};
    if (::stat(posix::native_path(path), &st) == 0) return st.st_dev;
    if (path == "/") return std::nullopt;
    path = folder_above(path);
  }
}

// The top folder of the volume that holds the folder `dir` (absolute, links resolved).
std::string volume_top(std::string dir, dev_t device) {
  while (dir != "/") {
    std::string up = folder_above(dir);
    struct stat st {};
    if (::stat(posix::native_path(up), &st) != 0 || st.st_dev != device) break;
    dir = std::move(up);
  }
  return dir;
}

// Makes the folder `path` (mode 0700) unless it is there; it must be a real folder, not a link.
std::expected<void, IoError> own_folder(const std::string& path, bool check_owner) {
  if (::mkdir(posix::native_path(path), 0700) != 0 && errno != EEXIST)
    return std::unexpected(last_error());
  struct stat st {};
  if (::lstat(posix::native_path(path), &st) != 0) return std::unexpected(last_error());
  // Someone else's folder (or a link to one) would receive the user's files.
  if (!S_ISDIR(st.st_mode) || (check_owner && st.st_uid != ::getuid())) {
    return std::unexpected(io_error("回收站文件夹不可用 " + path));
  }
  return {};
}

struct TrashPlace {
  std::string folder;  // holds files/ and info/
  std::string top;     // the volume's top folder; empty for the user's trash
};

// The trash for an entry in `dir` (absolute): the user's when it is on the same volume.
std::expected<TrashPlace, IoError> trash_for(const std::string& dir) {
  struct stat st {};
  if (::stat(posix::native_path(dir), &st) != 0) return std::unexpected(last_error());
  TrashPlace place;
  if (auto home = home_trash(); home && device_near(*home) == st.st_dev) {
    if (auto made = create_dir_all(folder_above(*home)); !made) {
      return std::unexpected(made.error());
    }
    if (auto made = own_folder(*home, false); !made) return std::unexpected(made.error());
    place.folder = *home;
  } else {
    place.top = volume_top(dir, st.st_dev);
    place.folder = join(place.top, fmt::format(".Trash-{}", ::getuid()));
    if (auto made = own_folder(place.folder, true); !made) return std::unexpected(made.error());
  }
  for (const char* sub : {"files", "info"}) {
    if (auto made = own_folder(join(place.folder, sub), false); !made) {
      return std::unexpected(made.error());
    }
  }
  return place;
}

// URI escaping of a path: every byte but the unreserved ones and "/" as %XX.
std::string escape_path(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The trash's time form, in local time as file managers show it.
std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// `text` cut to at most `limit` bytes at a UTF-8 character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The `attempt`-th name for `name` in the trash: the name itself, then "stem.2.ext" and so on,
// short enough that its record's name fits too.
std::string trash_name(const std::string& name, unsigned attempt) {
  constexpr std::size_t kMost = NAME_MAX - kInfoSuffix.size();
  std::string_view stem = name, ext;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = std::string_view(name).substr(0, dot);
    ext = std::string_view(name).substr(dot);
  }
  std::string tail = attempt <= 1 ? std::string(ext) : fmt::format(".{}{}", attempt, ext);
  if (tail.size() > kMost / 2) tail = attempt <= 1 ? "" : fmt::format(".{}", attempt);
  if (attempt <= 1 && stem.size() + tail.size() <= kMost) return name;
  return std::string(cut_utf8(stem, kMost - tail.size())) + tail;
}

}  // namespace

std::expected<TrashedFile, IoError> move_to_trash(const std::string& path) {
  std::string name = file_name_of(path);
  if (name.empty() || name == "." || name == "..") return std::unexpected(io_error(EINVAL));
  std::string parent = parent_of(path);
  char* resolved = ::realpath(parent.empty() ? "." : posix::native_path(parent), nullptr);
  if (!resolved) return std::unexpected(last_error());
  std::string dir = resolved;
  std::free(resolved);
  struct stat st {};
  if (::lstat(posix::native_path(path), &st) != 0) return std::unexpected(last_error());

  auto place = trash_for(dir);
  if (!place) return std::unexpected(place.error());
  std::string absolute = join(dir, name);
  // The user's trash records absolute paths; a volume's own, paths from its top.
  std::string recorded = absolute;
  if (!place->top.empty()) {
    recorded = place->top == "/" ? absolute.substr(1) : absolute.substr(place->top.size() + 1);
  }
  std::string info_text = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                      escape_path(recorded), deletion_date());

  for (unsigned attempt = 1; attempt < 10000; ++attempt) {
    std::string entry = trash_name(name, attempt);
    std::string info = join(join(place->folder, "info"), entry + std::string(kInfoSuffix));
    // The record is made first and exclusively: it claims the name against other programs.
    int fd = ::open(posix::native_path(info), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(last_error());
    }
    FileHandle handle(fd);
    auto wrote = handle.write_all(info_text);
    if (wrote && ::close(handle.release()) != 0) wrote = std::unexpected(last_error());
    if (!wrote) {
      ::unlink(posix::native_path(info));
      return std::unexpected(wrote.error());
    }
    std::string target = join(join(place->folder, "files"), entry);
    auto moved = rename_noreplace(path, target);
    if (moved) return TrashedFile{std::move(target), std::move(info)};
    ::unlink(posix::native_path(info));
    if (moved.error().kind() != ErrorKind::AlreadyExists) return std::unexpected(moved.error());
  }
  return std::unexpected(io_error(EEXIST));
}

std::expected<void, IoError> restore_from_trash(const TrashedFile& file, const std::string& to) {
  if (auto moved = rename_noreplace(file.path, to); !moved) return moved;
  if (!file.info_path.empty()) ::unlink(posix::native_path(file.info_path));
  return {};
}

namespace {

// Copies every extended attribute the system lets us read and set; the others are left out.
void copy_xattrs(int from, int to) {
  ::ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* attr = names.data() + at;
    at += std::string_view(attr).size() + 1;
    ::ssize_t length = ::fgetxattr(from, attr, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = ::fgetxattr(from, attr, value.data(), value.size());
    if (length < 0) continue;
    (void)::fsetxattr(to, attr, value.data(), static_cast<std::size_t>(length), 0);
  }
}

}  // namespace

std::expected<Replacement, ReplaceError> replace_keeping_original(const std::string& path,
                                                                  std::string_view content) {
  struct stat st {};
  if (::stat(posix::native_path(path), &st) != 0)
    return std::unexpected(ReplaceError{ReplaceStage::Write, last_error()});
  if ((st.st_mode & 0222) == 0) {
    return std::unexpected(ReplaceError{ReplaceStage::ReadOnly, io_error("文件是只读的")});
  }
  FileHandle source(::open(posix::native_path(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK));

  posix::TempWrite how;
  // Created no wider than the original's bits, then given them exactly once its owner is set
  // (a change of owner clears the set-id bits).
  how.mode = st.st_mode & 0777;
  how.replace = false;
  how.prepare = [&](int fd) -> std::expected<void, IoError> {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    if (::fchmod(fd, st.st_mode & 07777) != 0) return std::unexpected(last_error());
    if (source.get() >= 0) copy_xattrs(source.get(), fd);
    return {};
  };
  std::optional<TrashedFile> kept;
  std::optional<IoError> trash_failed;
  how.before_place = [&]() -> std::expected<void, IoError> {
    auto trashed = move_to_trash(path);
    if (!trashed) {
      trash_failed = trashed.error();
      return std::unexpected(trashed.error());
    }
    kept = std::move(*trashed);
    return {};
  };
  auto written = posix::write_through_temp(path, content, how);
  if (!written) {
    if (trash_failed) return std::unexpected(ReplaceError{ReplaceStage::Trash, *trash_failed});
    // The name was taken between the two renames: the original goes back where it was.
    if (kept) (void)restore_from_trash(*kept, path);
    return std::unexpected(ReplaceError{ReplaceStage::Write, written.error()});
  }
  auto id = file_id(kept->path);
  return Replacement{*written, std::move(*kept), id.value_or(FileId{})};
}

}  // namespace tolvik::platform
