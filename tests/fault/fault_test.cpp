// Faults on real files: a full file system, a folder turned read-only in the middle of a batch,
// files changed between preview and execution, watched folders removed or flooded. Each test
// takes the content hashes of the user's files before and checks afterwards that none was
// lost, overwritten or cut short. Full and read-only file systems are small tmpfs mounts the
// test makes (as root); where mounting is not permitted those tests skip.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "config/data_dir.hpp"
#include "fileops/md5.hpp"
#include "image/codec.hpp"
#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "recipes/recipes.hpp"
#include "startup/command_table.hpp"
#include "startup/startup.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace tolvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::TempDir;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string md5_of(const fs::path& p) {
  std::string bytes = read_all(p);
  fileops::Md5 h;
  h.update(std::as_bytes(std::span(bytes)));
  auto d = h.finish();
  std::string hex;
  for (auto b : d) hex += fmt::format("{:02x}", b);
  return hex;
}

// The content hashes of every regular file under `root` except the test's own fillers, as a
// multiset: a rename moves a hash, it never removes or changes one.
std::multiset<std::string> hashes_under(const fs::path& root) {
  std::multiset<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().filename().string().starts_with("filler")) continue;
    out.insert(md5_of(e.path()));
  }
  return out;
}

std::vector<std::string> names_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string());
  }
  return out;
}

// A tmpfs of a few hundred KiB mounted on a temporary folder for the test's life.
class SmallFs {
 public:
  explicit SmallFs(const char* options = "size=512k,nr_inodes=64,mode=0755") {
    mounted_ = ::mount("tolvik-fault", dir_.str().c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallFs() {
    if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
  }
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const fs::path& path() const { return dir_.path(); }

  // Takes every free byte and inode, so the next write or new entry fails with ENOSPC.
  void fill() {
    std::string block(4096, 'x');
    std::FILE* f = std::fopen((path() / "filler").c_str(), "wb");
    if (f) {
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      for (std::size_t n = 2048; n > 0; n /= 2) {
        while (std::fwrite(block.data(), 1, n, f) == n && std::fflush(f) == 0) {
        }
        std::clearerr(f);
      }
      std::fclose(f);
    }
    for (int i = 0;; ++i) {
      std::FILE* g = std::fopen((path() / ("filler" + std::to_string(i))).c_str(), "wb");
      if (!g) break;
      std::fclose(g);
    }
  }
  void remount(unsigned long flags) {
    ASSERT_EQ(::mount("tolvik-fault", path().c_str(), "tmpfs", MS_REMOUNT | flags, nullptr), 0)
        << std::strerror(errno);
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

#define REQUIRE_MOUNT(small) \
  if (!(small).mounted())    \
  GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << std::strerror(errno)

class Commands : public ::testing::Test {
 protected:
  Commands() { startup::register_states(registry_); }
  commands::Reply call(std::string_view name, const json::Value& args) {
    return commands::dispatch(startup::command_table(), name, commands::Payload(args), app_);
  }
  commands::StateRegistry registry_;
  FakeApp app_{registry_};
};

// The per-user data folder pointed elsewhere for one test.
class DataHome {
 public:
  explicit DataHome(const fs::path& dir) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHome() {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

json::Value recipe(std::string id, std::string name) {
  return {{"id", id},
          {"name", name},
          {"rules", json::Value::array({{{"type", "ext_case"}, {"mode", "lower"}}})},
          {"image_ops", json::Value::array()},
          {"file_ops", json::Value::array()},
          {"created_at", "2026-01-01T00:00:00Z"},
          {"updated_at", "2026-01-01T00:00:00Z"}};
}

TEST_F(Commands, FullDiskKeepsTheStoredSettingsAndRecipes) {
  SmallFs small;
  REQUIRE_MOUNT(small);
  DataHome home(small.path());
  auto config = json::parse(call("get_config", json::Value::object()).json);
  ASSERT_TRUE(config);
  (*config)["general"]["theme"] = "light";
  ASSERT_TRUE(call("save_config", {{"config", *config}}).ok);
  ASSERT_TRUE(call("save_recipe", {{"recipe", recipe("r1", "一")}}).ok);
  ASSERT_TRUE(call("save_recipe", {{"recipe", recipe("r2", "二")}}).ok);
  const auto before = hashes_under(small.path());
  ASSERT_EQ(before.size(), 2u);  // config.json and recipes.json

  small.fill();
  (*config)["general"]["theme"] = "dark";
  EXPECT_FALSE(call("save_config", {{"config", *config}}).ok);
  EXPECT_FALSE(call("save_recipe", {{"recipe", recipe("r3", "三")}}).ok);
  EXPECT_FALSE(call("delete_recipe", {{"id", "r1"}}).ok);

  EXPECT_EQ(hashes_under(small.path()), before);
  auto loaded = recipes::read_recipes_file(config::recipes_path());
  EXPECT_FALSE(loaded.unreadable_content);
  EXPECT_EQ(loaded.recipes.size(), 2u);
}

TEST_F(Commands, FullDiskDuringAnImageBatchLeavesEverySourceWhole) {
  SmallFs small("size=1m,nr_inodes=64,mode=0755");
  REQUIRE_MOUNT(small);
  json::Value files = json::Value::array();
  for (int i = 0; i < 6; ++i) {
    auto p = small.path() / ("photo" + std::to_string(i) + ".png");
    ASSERT_TRUE(image::encode(image::fixtures::pattern(40 + i, 30, 4, image::SampleFormat::U8),
                              p.string(), image::Encoder::Png, 90));
    files.push_back(p.string());
  }
  const auto before = hashes_under(small.path());
  small.fill();

  // In place (the output replaces its source through a temporary file), then to new files.
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    json::Value ops = json::Value::array({{{"type", "resize"}, {"width", 20}, {"height", 15}},
                                          {{"type", "convert"}, {"format", format}}});
    auto reply = call("execute_image_ops", {{"files", files}, {"ops", ops}});
    EXPECT_EQ(hashes_under(small.path()), before) << reply.json;
    for (const auto& e : fs::directory_iterator(small.path())) {
      if (e.path().extension() == ".bmp") ADD_FAILURE() << "output written on a full disk";
    }
  }
}

TEST_F(Commands, FullDiskDuringClassifyMoveKeepsEveryFile) {
  SmallFs small;
  REQUIRE_MOUNT(small);
  json::Value files = json::Value::array();
  for (const char* name : {"a.txt", "b.jpg", "c.pdf", "d.mp3", "e"}) {
    TempDir::write_at(small.path() / name, std::string("content of ") + name);
    files.push_back({(small.path() / name).string(), name});
  }
  const auto before = hashes_under(small.path());
  small.fill();
  auto reply = call("execute_file_ops",
                    {{"files", files},
                     {"ops", json::Value::array({{{"type", "classify_move"},
                                                  {"by", "type"},
                                                  {"destination", small.path().string()}}})}});
  EXPECT_EQ(hashes_under(small.path()), before) << reply.json;
}

TEST_F(Commands, FolderTurnedReadOnlyInTheMiddleOfARenameBatchLosesNoFile) {
  SmallFs small("size=64m,mode=0755");
  REQUIRE_MOUNT(small);
  constexpr int kFiles = 3000;
  json::Value files = json::Value::array();
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    TempDir::write_at(small.path() / name, "file " + std::to_string(i));
    files.push_back({(small.path() / name).string(), name});
  }
  const auto before = hashes_under(small.path());

  // The first rename the batch makes turns the whole file system read-only.
  int ino = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(ino, 0);
  ASSERT_GE(::inotify_add_watch(ino, small.path().c_str(), IN_MOVED_TO), 0);
  std::atomic<bool> turned{false};
  std::thread turner([&] {
    alignas(inotify_event) char buf[4096];
    if (::read(ino, buf, sizeof buf) <= 0) return;
    // EBUSY while a file on it is open for writing: read-only at the first moment it can be.
    for (int i = 0; i < 20000 && !turned; ++i) {
      turned = ::mount("tolvik-fault", small.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }
  });
  auto reply =
      call("execute_rename",
           {{"files", files},
            {"rules",
             json::Value::array({{{"type", "insert"}, {"text", "renamed_"}, {"position", 0}}})}});
  turner.join();
  ::close(ino);
  ASSERT_TRUE(turned) << std::strerror(errno);
  small.remount(0);

  EXPECT_EQ(hashes_under(small.path()), before);
  if (reply.ok) {
    // Only when the batch outran the remount: then every file has its new name.
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_TRUE(fs::exists(small.path() / ("renamed_f" + std::to_string(i) + ".txt")));
    }
  }
}

TEST_F(Commands, FilesChangedBetweenPreviewAndExecutionAreNeitherLostNorOverwritten) {
  TempDir dir;
  json::Value files = json::Value::array();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
    dir.write(name, std::string("old ") + name);
    files.push_back({(dir / name).string(), name});
  }
  json::Value rules = json::Value::array({{{"type", "insert"}, {"text", "new_"}, {"position", 0}}});
  auto preview = call("preview_rename", {{"files", files}, {"rules", rules}});
  ASSERT_TRUE(preview.ok) << preview.json;

  fs::remove(dir / "a.txt");               // deleted
  dir.write("b.tmp", "replacement of b");  // replaced by another file
  fs::rename(dir / "b.tmp", dir / "b.txt");
  dir.write("new_c.txt", "arrived at c's new name");  // a file took a new name
  const auto before = hashes_under(dir.path());

  auto reply = call("execute_rename", {{"files", files}, {"rules", rules}});
  EXPECT_EQ(hashes_under(dir.path()), before) << reply.json;
  EXPECT_EQ(read_all(dir / "new_c.txt"), "arrived at c's new name");
  for (const auto& name : names_under(dir.path())) {
    EXPECT_FALSE(name.starts_with("__tolvik_")) << name;
  }
}

// Collects the paths the watcher announces (not its later recipe runs).
class WatchEvents final : public commands::AppHandle {
 public:
  explicit WatchEvents(commands::StateRegistry& r) : AppHandle(r) {}
  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (event != "scheduler-file-created") return;
    std::lock_guard l(mutex_);
    paths_.push_back(payload.value("path", ""));
  }
  // Waits until `n` events came or `limit` passed.
  std::vector<std::string> wait_for(std::size_t n, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard l(mutex_);
        if (paths_.size() >= n) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::lock_guard l(mutex_);
    return paths_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

class Watching : public ::testing::Test {
 protected:
  Watching() { startup::register_states(registry_); }
  commands::Reply call(std::string_view name, const json::Value& args) {
    return commands::dispatch(startup::command_table(), name, commands::Payload(args), app_);
  }
  std::string start(const fs::path& folder) {
    auto reply = call("start_watcher", {{"directory", folder.string()}, {"recipeName", "r"}});
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.ok ? json::parse(reply.json)->get<std::string>() : std::string();
  }
  commands::StateRegistry registry_;
  WatchEvents app_{registry_};
};

TEST_F(Watching, AWatchedFolderRemovedWhileWatchedStopsCleanlyAndCanBeWatchedAgain) {
  TempDir dir;
  fs::create_directory(dir / "in");
  dir.write("in/kept.txt", "kept");
  std::string id = start(dir / "in");
  fs::remove_all(dir / "in");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(call("list_watchers", json::Value::object()).ok);
  EXPECT_TRUE(call("stop_watcher", {{"id", id}}).ok);

  fs::create_directory(dir / "in");
  std::string again = start(dir / "in");
  dir.write("in/new.txt", "new");
  auto paths = app_.wait_for(1, 10s);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], (dir / "in" / "new.txt").string());
  EXPECT_TRUE(call("stop_watcher", {{"id", again}}).ok);
}

TEST_F(Watching, TenThousandFilesCreatedAtOnceAreEachReportedOnce) {
  TempDir dir;
  std::string id = start(dir.path());
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) {
    std::FILE* f = std::fopen((dir / ("n" + std::to_string(i))).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  auto paths = app_.wait_for(kFiles, 60s);
  EXPECT_TRUE(call("stop_watcher", {{"id", id}}).ok);
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(distinct.contains((dir / "n0").string()));
  EXPECT_TRUE(distinct.contains((dir / ("n" + std::to_string(kFiles - 1))).string()));
}

}  // namespace
}  // namespace tolvik
