// Faults on real files: a full disk, a disk turned read-only in the middle of a batch, files
// changed between preview and execution, watched folders removed or flooded. Each test takes the
// content hashes of the user's files before and checks afterwards that none was lost, overwritten
// or cut short. Full and read-only disks are the platform layer's stand-in on a temporary folder
// (platform/simulated_disk.hpp), so these tests need no mount and run for every user.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "config/data_dir.hpp"
#include "fileops/md5.hpp"
#include "image/codec.hpp"
#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "platform/simulated_disk.hpp"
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

// The content hashes of every regular file under `root`, as a multiset: a rename moves a hash,
// it never removes or changes one.
std::multiset<std::string> hashes_under(const fs::path& root) {
  std::multiset<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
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

// A temporary folder on a simulated disk for the test's life: an ordinary folder until the
// test fills it or sets it to turn read-only.
class SimulatedDiskFolder {
 public:
  SimulatedDiskFolder() = default;
  ~SimulatedDiskFolder() { platform::end_simulated_disk(); }
  SimulatedDiskFolder(const SimulatedDiskFolder&) = delete;
  SimulatedDiskFolder& operator=(const SimulatedDiskFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return dir_.path(); }

  // From now on only `bytes` more bytes of content and `entries` more files or folders fit.
  void fill(std::uint64_t bytes, std::uint64_t entries) {
    platform::simulate_disk({.folder = dir_.str(), .free_bytes = bytes, .free_entries = entries});
  }
  // The disk turns read-only after `changes` more changes of its entries.
  void turn_read_only_after(std::uint64_t changes) {
    platform::simulate_disk({.folder = dir_.str(), .changes_before_read_only = changes});
  }

 private:
  TempDir dir_;
};

// How full a full disk is: nothing fits at all, or a new file does but its content runs out of
// room part way.
struct Fullness {
  const char* name;
  std::uint64_t bytes;
  std::uint64_t entries;
};
constexpr Fullness kFullDisks[] = {
    {"NoRoomForANewFile", 0, 0},
    {"RoomFor100Bytes", 100, platform::SimulatedDisk::kUnlimited},
};

void PrintTo(const Fullness& full, std::ostream* os) { *os << full.name; }

constexpr std::string_view kNoSpace = "(os error 28)";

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

class FullDisk : public Commands, public ::testing::WithParamInterface<Fullness> {
 protected:
  // Fills the disk as the test's case says.
  void fill(SimulatedDiskFolder& disk) { disk.fill(GetParam().bytes, GetParam().entries); }
};

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FullDisk, KeepsTheStoredSettingsAndRecipes) {
  SimulatedDiskFolder small;
  DataHome home(small.path());
  auto config = json::parse(call("get_config", json::Value::object()).json);
  ASSERT_TRUE(config);
  (*config)["general"]["theme"] = "light";
  ASSERT_TRUE(call("save_config", {{"config", *config}}).ok);
  ASSERT_TRUE(call("save_recipe", {{"recipe", recipe("r1", "一")}}).ok);
  ASSERT_TRUE(call("save_recipe", {{"recipe", recipe("r2", "二")}}).ok);
  const auto before = hashes_under(small.path());
  ASSERT_EQ(before.size(), 2u);  // config.json and recipes.json

  fill(small);
  (*config)["general"]["theme"] = "dark";
  for (const auto& reply : {call("save_config", {{"config", *config}}),
                            call("save_recipe", {{"recipe", recipe("r3", "三")}}),
                            call("delete_recipe", {{"id", "r1"}})}) {
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.json.find(kNoSpace), std::string::npos) << reply.json;
  }

  EXPECT_EQ(hashes_under(small.path()), before);
  auto loaded = recipes::read_recipes_file(config::recipes_path());
  EXPECT_FALSE(loaded.unreadable_content);
  EXPECT_EQ(loaded.recipes.size(), 2u);
}

TEST_P(FullDisk, DuringAnImageBatchLeavesEverySourceWhole) {
  SimulatedDiskFolder small;
  json::Value files = json::Value::array();
  for (int i = 0; i < 6; ++i) {
    auto p = small.path() / ("photo" + std::to_string(i) + ".png");
    ASSERT_TRUE(image::encode(image::fixtures::pattern(40 + i, 30, 4, image::SampleFormat::U8),
                              p.string(), image::Encoder::Png, 90));
    files.push_back(p.string());
  }
  const auto before = hashes_under(small.path());
  fill(small);

  // In place (the output replaces its source through a temporary file), then to new files.
  for (const char* format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    json::Value ops = json::Value::array(
        {{{"type", "resize"}, {"width", 20}, {"height", 15}, {"keep_aspect", false}},
         {{"type", "convert"}, {"format", format}}});
    auto reply = call("execute_image_ops", {{"files", files}, {"ops", ops}});
    EXPECT_EQ(hashes_under(small.path()), before) << reply.json;
    EXPECT_NE(reply.json.find(kNoSpace), std::string::npos) << reply.json;
    for (const auto& e : fs::directory_iterator(small.path())) {
      if (e.path().extension() == ".bmp") ADD_FAILURE() << "output written on a full disk";
    }
  }
}

TEST_F(Commands, FullDiskDuringClassifyMoveKeepsEveryFile) {
  SimulatedDiskFolder small;
  json::Value files = json::Value::array();
  for (const char* name : {"a.txt", "b.jpg", "c.pdf", "d.mp3", "e"}) {
    TempDir::write_at(small.path() / name, std::string("content of ") + name);
    files.push_back({(small.path() / name).string(), name});
  }
  const auto before = hashes_under(small.path());
  const auto names = names_under(small.path());
  small.fill(0, 0);  // no room for the category folders
  auto reply = call("execute_file_ops",
                    {{"files", files},
                     {"ops", json::Value::array({{{"type", "classify_move"},
                                                  {"by", "type"},
                                                  {"destination", small.path().string()}}})}});
  EXPECT_EQ(hashes_under(small.path()), before) << reply.json;
  EXPECT_EQ(names_under(small.path()), names);
  EXPECT_NE(reply.json.find(kNoSpace), std::string::npos) << reply.json;
}

TEST_F(Commands, FolderTurnedReadOnlyInTheMiddleOfARenameBatchLosesNoFile) {
  constexpr int kFiles = 300;
  // A batch renames each file twice: to a temporary name, then to its new one.
  struct Case {
    const char* name;
    std::uint64_t changes;
  };
  constexpr Case kCases[] = {
      {"after the first temporary name", 1},
      {"half way to the new names", kFiles + kFiles / 2},
      {"once the batch is done", 2 * kFiles},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SimulatedDiskFolder small;
    json::Value files = json::Value::array();
    std::set<std::string> originals;
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt";
      TempDir::write_at(small.path() / name, "file " + std::to_string(i));
      files.push_back({(small.path() / name).string(), name});
      originals.insert(name);
    }
    const auto before = hashes_under(small.path());

    small.turn_read_only_after(c.changes);
    auto reply =
        call("execute_rename",
             {{"files", files},
              {"rules",
               json::Value::array({{{"type", "insert"}, {"text", "renamed_"}, {"position", 0}}})}});
    platform::end_simulated_disk();

    EXPECT_EQ(hashes_under(small.path()), before);
    if (c.changes >= 2 * kFiles) {
      ASSERT_TRUE(reply.ok) << reply.json;
      for (int i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(fs::exists(small.path() / ("renamed_f" + std::to_string(i) + ".txt")));
      }
      continue;
    }
    // The way back is read-only too: every file not at its old name is named in the error,
    // so the user can find it.
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.json.find("(os error 30)"), std::string::npos) << reply.json;
    for (const auto& name : names_under(small.path())) {
      if (originals.contains(name)) continue;
      EXPECT_NE(reply.json.find((small.path() / name).string()), std::string::npos) << name;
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

// The watchers' events: the paths announced, and the reports of processed files (here only
// of a folder that became unavailable: the recipe the watchers name does not exist).
class WatchEvents final : public commands::AppHandle {
 public:
  explicit WatchEvents(commands::StateRegistry& r) : AppHandle(r) {}
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard l(mutex_);
    if (event == "scheduler-file-created") {
      paths_.push_back(payload.value("path", ""));
    } else if (event == "scheduler-file-processed" && payload.value("path", "") == gone_path_) {
      gone_.push_back(payload);
    }
    changed_.notify_all();
  }
  // The reports of `path` as processed are collected from now on.
  void watch_for_gone(std::string path) {
    std::lock_guard l(mutex_);
    gone_path_ = std::move(path);
  }
  // Waits until `n` paths came or `limit` passed.
  std::vector<std::string> wait_for(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock l(mutex_);
    changed_.wait_for(l, limit, [&] { return paths_.size() >= n; });
    return paths_;
  }
  // Waits until `n` reports of the folder came or `limit` passed.
  std::vector<nlohmann::json> wait_for_gone(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock l(mutex_);
    changed_.wait_for(l, limit, [&] { return gone_.size() >= n; });
    return gone_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
  std::string gone_path_;
  std::vector<nlohmann::json> gone_;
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
  const std::string folder = (dir / "in").string();
  fs::create_directory(folder);
  dir.write("in/kept.txt", "kept");
  app_.watch_for_gone(folder);
  std::string id = start(folder);
  fs::remove_all(folder);

  // Reported once, as unavailable; the watcher stays listed until the page stops it.
  auto gone = app_.wait_for_gone(1, 10s);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].value("error", ""), "监控目录不可用: " + folder);
  EXPECT_EQ(gone[0].value("directory", ""), folder);
  auto listed = call("list_watchers", json::Value::object());
  ASSERT_TRUE(listed.ok);
  EXPECT_NE(listed.json.find(id), std::string::npos) << listed.json;
  EXPECT_TRUE(call("stop_watcher", {{"id", id}}).ok);
  EXPECT_EQ(call("list_watchers", json::Value::object()).json, "[]");

  // A new watcher of a new folder at the same path sees its files, each reported once.
  fs::create_directory(folder);
  std::string again = start(folder);
  dir.write("in/new.txt", "new");
  auto paths = app_.wait_for(1, 10s);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], (dir / "in" / "new.txt").string());
  EXPECT_TRUE(call("stop_watcher", {{"id", again}}).ok);
  EXPECT_EQ(app_.wait_for(2, 0s).size(), 1u);
  EXPECT_EQ(app_.wait_for_gone(2, 0s).size(), 1u);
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
