// Folder watchers on real folders: which additions are announced, how arrived files settle and
// have their recipe run, failures to start, the folder going away, and that stopping ends the
// watcher's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "watch/recipe_fixture.hpp"
#include "watch/watch.hpp"

namespace tolvik::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixture::files_in;
using Names = std::set<std::string>;
using Strings = std::vector<std::string>;
using testing::TempDir;

struct WatchFixture : ::testing::Test {
  std::string start(const std::string& directory, const std::string& recipe = "r") {
    auto id = start_watcher(app.sink, directory, recipe);
    EXPECT_TRUE(id.has_value()) << id.error().display();
    return id.value_or("");
  }
  std::vector<WatcherInfo> listed() { return app.registry.get<SchedulerState>().lock()->watchers; }

  static Strings named(const Strings& events, const char* name) {
    Strings out;
    const std::string prefix = std::string(name) + " ";
    for (const auto& e : events) {
      if (e.starts_with(prefix)) out.push_back(e);
    }
    return out;
  }
  // The events named `name` so far, in order.
  Strings named(const char* name) { return named(app.sink.events(), name); }
  // Waits until `n` events named `name` came (or 60 s passed) and returns them.
  Strings wait_named(const char* name, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto all = app.sink.events();
    auto got = named(all, name);
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      // At least this many events must come before there can be enough of them.
      all = app.sink.wait_for(all.size() + (n - got.size()), 1s);
      got = named(all, name);
    }
    return got;
  }
  Strings wait_created(std::size_t n) { return wait_named(kFileCreatedEvent, n); }
  // The payloads of the first `n` processed files.
  std::vector<json::Value> wait_processed(std::size_t n) {
    std::vector<json::Value> out;
    for (const auto& e : wait_named(kFileProcessedEvent, n)) {
      out.push_back(*json::parse(e.substr(std::string(kFileProcessedEvent).size() + 1)));
    }
    return out;
  }

  std::string created(const fs::path& file, const std::string& recipe = "r") {
    return std::string(kFileCreatedEvent) + " " +
           json::dump(
               json::Value{{"directory", dir.str()}, {"path", file.string()}, {"recipe", recipe}});
  }
  json::Value processed(const fs::path& file, const std::string& recipe,
                        std::optional<fs::path> result, std::optional<std::string> error = {}) {
    json::Value v{{"directory", dir.str()}, {"path", file.string()}, {"recipe", recipe}};
    v["result"] = result ? json::Value(result->string()) : json::Value();
    v["error"] = error ? json::Value(*error) : json::Value();
    return v;
  }

  TempDir dir;
  fixture::App app;
};

// Announcing added entries ("scheduler-file-created").

TEST_F(WatchFixture, FileCreatedGivesOneEventWithItsPath) {
  std::string id = start(dir.str(), "配方");
  dir.write("a.txt", "x");
  EXPECT_EQ(wait_created(1),
            Strings{"scheduler-file-created {\"directory\":\"" + dir.str() + "\",\"path\":\"" +
                    dir.str() + "/a.txt\",\"recipe\":\"配方\"}"});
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

  EXPECT_EQ(wait_created(3), (Strings{created(dir / "moved.txt"), created(dir / "link-to-file"),
                                      created(dir / "last.txt")}));
}

TEST_F(WatchFixture, NameThatIsNotUnicodeIsReportedWithAReplacementCharacter) {
  start(dir.str());
  dir.write("bad\xff.txt", "x");
  EXPECT_EQ(wait_created(1), Strings{created(dir / "bad\uFFFD.txt")});
}

TEST_F(WatchFixture, EntryGoneBeforeItIsLookedAtGivesNoEvent) {
  start(dir.str());
  app.sink.hold();
  dir.write("first.txt", "x");
  app.sink.wait_for(1);  // the watcher now waits inside the first event
  auto gone = dir.write("gone.txt", "x");
  fs::remove(gone);
  dir.write("last.txt", "x");
  app.sink.release();
  EXPECT_EQ(wait_created(2), (Strings{created(dir / "first.txt"), created(dir / "last.txt")}));
}

TEST_F(WatchFixture, TwoWatchersOnOneFolderAnnounceInStartOrder) {
  start(dir.str(), "one");
  start(dir.str(), "two");
  dir.write("a.txt", "x");
  EXPECT_EQ(wait_created(2),
            (Strings{created(dir / "a.txt", "one"), created(dir / "a.txt", "two")}));
  EXPECT_EQ(listed().size(), 2u);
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
    auto r = start_watcher(app.sink, c.directory, "r");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), c.error);
  }
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(app.registry.get<SchedulerState>().lock()->folders.empty());
}

std::size_t entries_in(const char* folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(WatchFixture, StopEndsTheThreadAndItsWatch) {
  TempDir other;
  std::string kept = start(dir.str(), "kept");
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t fds = entries_in("/proc/self/fd");
  for (int i = 0; i < 20; ++i) {
    stop_watcher(app.sink, start(dir.str(), "stopped"));    // beside the kept one
    stop_watcher(app.sink, start(other.str(), "stopped"));  // a folder of its own
  }
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), fds);

  stop_watcher(app.sink, "no-such-id");
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].id, kept);

  dir.write("a.txt", "x");
  EXPECT_EQ(wait_created(1), Strings{created(dir / "a.txt", "kept")});
  stop_watcher(app.sink, kept);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(entries_in("/proc/self/task"), threads - 1);
}

// Running the recipe on arrived files ("scheduler-file-processed").

TEST_F(WatchFixture, ACopiedPhotoGetsItsRecipeAndWhatTheRecipeLeavesIsNotProcessedAgain) {
  app.set_recipes({fixture::photo_recipe("照片整理", (dir / "sorted").string())});
  start(dir.str(), "照片整理");
  TempDir elsewhere;
  image::fixtures::write_image(elsewhere / "a.jpg", 16, 12);
  fs::copy_file(elsewhere / "a.jpg", dir / "a.jpg");

  auto runs = wait_processed(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(json::dump(runs[0]), "{\"directory\":\"" + dir.str() + "\",\"error\":null,\"path\":\"" +
                                     dir.str() + "/a.jpg\",\"recipe\":\"照片整理\",\"result\":\"" +
                                     dir.str() + "/sorted/images/pre_a.png\"}");
  EXPECT_EQ(files_in(dir.path()), (Names{"pre_a.jpg", "sorted/images/pre_a.png"}));

  // The recipe is read when a file arrives: from now on it only takes checksums.
  recipes::Recipe edited;
  edited.name = "照片整理";
  edited.file_ops = {fixture::entry("checksum", {{"algorithm", "md5"}})};
  app.set_recipes({edited});
  // Undoing the move brings the recipe's own output back into the folder: not a new file. A
  // file that arrives after it is processed after it would have been.
  ASSERT_TRUE(app.undo_newest("file_move"));
  dir.write("s1.txt", "x");
  runs = wait_processed(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], processed(dir / "s1.txt", "照片整理", dir / "s1.txt"));

  ASSERT_TRUE(app.undo_newest("image_process"));
  ASSERT_TRUE(app.undo_newest("rename"));
  dir.write("s2.txt", "x");
  runs = wait_processed(3);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2], processed(dir / "s2.txt", "照片整理", dir / "s2.txt"));
  EXPECT_EQ(files_in(dir.path()), (Names{"a.jpg", "s1.txt", "s2.txt"}));
  EXPECT_TRUE(app.history().empty());
}

TEST_F(WatchFixture, AFileWrittenSlowlyIsProcessedOnceWhenComplete) {
  app.set_recipes({fixture::prefix_recipe("p", "done_")});
  start(dir.str(), "p");
  // Each piece opens the file by its name again, as a copy over a slow link may: had the file
  // been renamed before its end, the rest would make a second file.
  const std::string piece(100, 'x');
  for (int i = 0; i < 30; ++i) {
    std::ofstream(dir / "slow.bin", std::ios::binary | std::ios::app) << piece;
    std::this_thread::sleep_for(100ms);
  }
  dir.write("after.txt", "x");
  auto runs = wait_processed(2);
  EXPECT_EQ(runs,
            (std::vector<json::Value>{processed(dir / "slow.bin", "p", dir / "done_slow.bin"),
                                      processed(dir / "after.txt", "p", dir / "done_after.txt")}));
  EXPECT_EQ(testing::read_file(dir / "done_slow.bin").size(), 3000u);
  EXPECT_EQ(files_in(dir.path()), (Names{"done_after.txt", "done_slow.bin"}));
}

TEST_F(WatchFixture, ADownloadIsProcessedWhenItTakesItsFinalName) {
  app.set_recipes({fixture::prefix_recipe("p", "done_")});
  dir.write("old.txt", "x");
  start(dir.str(), "p");
  for (const char* partial : {"a.jpg.part", "b.zip.crdownload", "c.tmp", "~$d.docx", ".e"}) {
    dir.write(partial, "x");
  }
  dir.write("first.txt", "x");
  auto runs = wait_processed(1);
  EXPECT_EQ(runs,
            std::vector<json::Value>{processed(dir / "first.txt", "p", dir / "done_first.txt")});

  fs::rename(dir / "a.jpg.part", dir / "a.jpg");
  fs::rename(dir / "c.tmp", dir / "c.part");  // still a name of a file being written
  runs = wait_processed(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], processed(dir / "a.jpg", "p", dir / "done_a.jpg"));
  // A file given a new name that was never left alone is not a new arrival.
  fs::rename(dir / "old.txt", dir / "again.txt");
  dir.write("last.txt", "x");
  runs = wait_processed(3);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2], processed(dir / "last.txt", "p", dir / "done_last.txt"));
}

TEST_F(WatchFixture, AThousandFilesAtOnceAreEachProcessedOnceInArrivalOrder) {
  app.set_recipes({fixture::prefix_recipe("p", "done_")});
  start(dir.str(), "p");
  constexpr int kFiles = 1000;
  Strings order;
  for (int i = 0; i < kFiles; ++i) {
    // Arrival order is not the names' order.
    order.push_back("f" + std::to_string((i * 7919) % kFiles));
    dir.write(order.back(), "x");
  }
  auto runs = wait_processed(kFiles);
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(runs[i], processed(dir / order[i], "p", dir / ("done_" + order[i]))) << i;
  }
  EXPECT_EQ(files_in(dir.path()).size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(app.history().size(), undo::kMaxRecords);
}

TEST_F(WatchFixture, AnOverflowOfChangesMissesNoFile) {
  start(dir.str(), "none");  // no such recipe: each file is reported and left alone
  std::size_t queue_limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  const std::size_t files = queue_limit + 500;
  app.sink.hold();
  dir.write("f0", "");
  app.sink.wait_for(1);  // the watcher waits inside its first event while the queue overflows
  for (std::size_t i = 1; i < files; ++i) dir.write("f" + std::to_string(i), "");
  app.sink.release();
  auto runs = wait_processed(files);
  std::set<std::string> paths;
  for (const auto& r : runs) {
    EXPECT_EQ(r["error"], "配方不存在: none");
    paths.insert(r["path"].get<std::string>());
  }
  EXPECT_EQ(runs.size(), files);
  EXPECT_EQ(paths.size(), files);
}

TEST_F(WatchFixture, TwoWatchersOnOneFolderRunTheirRecipesOneAfterTheOther) {
  app.set_recipes({fixture::prefix_recipe("one", "1_"), fixture::prefix_recipe("two", "2_")});
  start(dir.str(), "one");
  start(dir.str(), "two");
  dir.write("a.txt", "x");
  dir.write("b.txt", "x");
  EXPECT_EQ(wait_processed(4), (std::vector<json::Value>{
                                   processed(dir / "a.txt", "one", dir / "1_a.txt"),
                                   processed(dir / "a.txt", "two", dir / "2_1_a.txt"),
                                   processed(dir / "b.txt", "one", dir / "1_b.txt"),
                                   processed(dir / "b.txt", "two", dir / "2_1_b.txt"),
                               }));
  EXPECT_EQ(files_in(dir.path()), (Names{"2_1_a.txt", "2_1_b.txt"}));
}

TEST_F(WatchFixture, AFolderThatGoesAwayIsReportedOnceAndStaysListed) {
  app.set_recipes({fixture::prefix_recipe("p", "done_")});
  // What is renamed, under parent/up/in; "" deletes the folder.
  const char* moves[] = {"", "up/in", "up"};
  TempDir parents[3];  // kept to the end: the watchers started last watch into them
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    const std::string moved = moves[i];
    SCOPED_TRACE(moved.empty() ? "deleted" : moved);
    const TempDir& parent = parents[i];
    const auto watched = (parent / "up" / "in").string();
    fs::create_directories(watched);
    const std::size_t before = named(kFileProcessedEvent).size();
    start(watched, "p");
    if (moved.empty()) {
      fs::remove(watched);
    } else {
      fs::rename(parent / moved, parent / (moved + "-moved"));
      // A file in it at its new path is left alone.
      TempDir::write_at(
          parent / (moved + "-moved") / fs::relative(watched, parent / moved) / "late.txt", "x");
    }
    auto runs = wait_processed(before + 1);
    ASSERT_EQ(runs.size(), before + 1);
    json::Value gone{{"directory", watched},
                     {"error", "监控目录不可用: " + watched},
                     {"path", watched},
                     {"recipe", "p"},
                     {"result", nullptr}};
    EXPECT_EQ(runs.back(), gone);

    // A new folder under the old name is another folder: a watcher of its own sees its files,
    // the old one stays silent.
    fs::create_directories(watched);
    start(watched, "p");
    TempDir::write_at(parent / "up" / "in" / "new.txt", "x");
    runs = wait_processed(before + 2);
    ASSERT_EQ(runs.size(), before + 2);
    EXPECT_EQ(runs.back()["result"], (parent / "up" / "in" / "done_new.txt").string());
    EXPECT_EQ(runs.back()["error"], nullptr);
  }
  EXPECT_EQ(listed().size(), 2 * std::size(moves));
  for (const auto& w : listed()) EXPECT_TRUE(w.active);
  EXPECT_TRUE(fs::exists(parents[1] / "up" / "in-moved" / "late.txt"));
  EXPECT_TRUE(fs::exists(parents[2] / "up-moved" / "in" / "late.txt"));
}

}  // namespace
}  // namespace tolvik::watch
