// Folder watchers on real folders: which additions give an event, its payload, failures to
// start, and that stopping ends the watcher's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "watch/watch.hpp"

namespace tolvik::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

struct WatchFixture : ::testing::Test {
  WatchFixture() { registry.manage(SchedulerState{}); }
  ~WatchFixture() override {
    sink.release();
    auto s = registry.get<SchedulerState>().lock();
    s->running.clear();
  }
  std::string start(const std::string& dir, const std::string& recipe = "r") {
    auto id = start_watcher(sink, dir, recipe);
    EXPECT_TRUE(id.has_value()) << id.error().display();
    return id.value_or("");
  }
  std::vector<WatcherInfo> listed() { return registry.get<SchedulerState>().lock()->watchers; }
  std::string event_for(const fs::path& file, const std::string& recipe = "r") {
    return std::string(kFileCreatedEvent) + " " +
           json::dump(
               json::Value{{"directory", dir.str()}, {"path", file.string()}, {"recipe", recipe}});
  }

  commands::StateRegistry registry;
  testing::FakeApp sink{registry};
  TempDir dir;
};

TEST_F(WatchFixture, FileCreatedGivesOneEventWithItsPath) {
  std::string id = start(dir.str(), "配方");
  dir.write("a.txt", "x");
  EXPECT_EQ(sink.wait_for(1), std::vector<std::string>{"scheduler-file-created {\"directory\":\"" +
                                                       dir.str() + "\",\"path\":\"" + dir.str() +
                                                       "/a.txt\",\"recipe\":\"配方\"}"});
  auto w = listed();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(json::to_compact(w[0]), "{\"id\":\"" + id + "\",\"directory\":\"" + dir.str() +
                                        "\",\"recipe_name\":\"配方\",\"active\":true}");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
}

TEST_F(WatchFixture, OnlyEntriesAddedDirectlyAndNotFoldersCount) {
  TempDir elsewhere;
  fs::create_directory(dir / "existing");
  auto kept = dir.write("kept.txt", "x");
  auto outside = elsewhere.write("moved.txt", "x");
  start(dir.str());

  fs::create_directory(dir / "sub");      // a new folder
  dir.write("existing/deep.txt", "x");    // inside a subfolder
  fs::rename(kept, dir / "renamed.txt");  // a rename inside the folder
  fs::create_directory_symlink(dir / "existing", dir / "link-to-folder");
  fs::rename(outside, dir / "moved.txt");                         // moved in: counts
  fs::create_symlink(dir / "renamed.txt", dir / "link-to-file");  // counts, links followed
  dir.write("last.txt", "x");

  EXPECT_EQ(sink.wait_for(3),
            (std::vector<std::string>{event_for(dir / "moved.txt"), event_for(dir / "link-to-file"),
                                      event_for(dir / "last.txt")}));
}

TEST_F(WatchFixture, NameThatIsNotUnicodeIsReportedWithAReplacementCharacter) {
  start(dir.str());
  dir.write("bad\xff.txt", "x");
  EXPECT_EQ(sink.wait_for(1), std::vector<std::string>{event_for(dir / "bad\uFFFD.txt")});
}

TEST_F(WatchFixture, EntryGoneBeforeItIsLookedAtGivesNoEvent) {
  start(dir.str());
  sink.hold();
  dir.write("first.txt", "x");
  sink.wait_for(1);  // the watcher now waits inside the first event
  auto gone = dir.write("gone.txt", "x");
  fs::remove(gone);
  dir.write("last.txt", "x");
  sink.release();
  EXPECT_EQ(sink.wait_for(2),
            (std::vector<std::string>{event_for(dir / "first.txt"), event_for(dir / "last.txt")}));
}

TEST_F(WatchFixture, TwoWatchersOnOneFolderGiveTwoEvents) {
  start(dir.str(), "one");
  start(dir.str(), "two");
  dir.write("a.txt", "x");
  auto events = sink.wait_for(2);
  std::multiset<std::string> got(events.begin(), events.end());
  EXPECT_EQ(got, (std::multiset<std::string>{event_for(dir / "a.txt", "one"),
                                             event_for(dir / "a.txt", "two")}));
  EXPECT_EQ(listed().size(), 2u);
}

TEST_F(WatchFixture, BurstOfAThousandFilesLosesNone) {
  start(dir.str());
  for (int i = 0; i < 1000; ++i) dir.write("f" + std::to_string(i), "");
  sink.wait_for(1000);
  std::vector<std::string> paths;
  for (const auto& payload : sink.payloads()) paths.push_back(payload.value("path", ""));
  EXPECT_EQ(paths.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 1000u);
}

TEST_F(WatchFixture, FolderThatCannotBeWatchedIsRefused) {
  auto file = dir.write("file.txt", "x");
  struct Case {
    std::string directory;
    std::string error;
  };
  const Case cases[] = {
      {(dir / "missing").string(), "文件操作错误: 无法监视目录 " + (dir / "missing").string() +
                                       ": No such file or directory (os error 2)"},
      {file.string(),
       "文件操作错误: 无法监视目录 " + file.string() + ": Not a directory (os error 20)"},
      {"", "文件操作错误: 无法监视目录 : No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    auto r = start_watcher(sink, c.directory, "r");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), c.error);
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(registry.get<SchedulerState>().lock()->running.empty());
}

std::size_t entries_in(const char* folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(WatchFixture, StopEndsTheThreadAndItsWatch) {
  std::string kept = start(dir.str(), "kept");
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t fds = entries_in("/proc/self/fd");
  for (int i = 0; i < 20; ++i) stop_watcher(sink, start(dir.str(), "stopped"));
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), fds);

  stop_watcher(sink, "no-such-id");
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].id, kept);

  dir.write("a.txt", "x");
  EXPECT_EQ(sink.wait_for(1), std::vector<std::string>{event_for(dir / "a.txt", "kept")});
  stop_watcher(sink, kept);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(entries_in("/proc/self/task"), threads - 1);
}

}  // namespace
}  // namespace tolvik::watch
