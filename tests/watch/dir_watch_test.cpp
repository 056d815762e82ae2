// The change watcher of one folder on real folders: the kinds of change it tells apart, an
// overflow of the system's queue, and the folder going away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dir_watch.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using Kind = DirChange::Kind;

std::string describe(const DirChange& c) {
  // Indexed by the kind's integer value, so this array must follow the order of DirChange::Kind.
  const char* names[] = {"added", "renamed", "removed", "overflowed", "gone"};
  std::string out = names[static_cast<int>(c.kind)];
  out += " " + fs::path(c.path).filename().string();
  if (c.kind == Kind::Renamed) out += " from " + fs::path(c.old_path).filename().string();
  return out;
}

// Reads changes until `enough` holds for them or 10 s pass.
template <class Enough>
std::vector<DirChange> read_until(DirWatcher& w, Enough enough) {
  std::vector<DirChange> all;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A wait that returns no value ends reading early. StopEndsAWaitWithoutChanges shows that this
  // happens after stop().
  while (!enough(all) && std::chrono::steady_clock::now() < deadline) {
    auto some = w.wait(100ms);
    if (!some) break;
    all.insert(all.end(), some->begin(), some->end());
  }
  return all;
}

std::vector<DirChange> read_count(DirWatcher& w, std::size_t n) {
  return read_until(w, [n](const auto& all) { return all.size() >= n; });
}

std::vector<std::string> described(const std::vector<DirChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(describe(c));
  return out;
}

TEST(DirWatch, TellsAdditionsRenamesAndRemovalsApart) {
  TempDir dir, elsewhere;
  auto before = dir.write("before.txt", "x");
  auto w = DirWatcher::open(dir.str());
  ASSERT_TRUE(w.has_value());
  // A zero wait returns at once. Files present when the watch opened produce no change.
  EXPECT_EQ((*w)->wait(0ms), std::vector<DirChange>{});  // what was there is no change

  dir.write("new.txt", "x");
  fs::rename(dir / "new.txt", dir / "final.txt");
  // Moving a file in counts as added and moving one out as removed, since the other end of the
  // move is outside the watched folder.
  fs::rename(elsewhere.write("in.txt", "x"), dir / "in.txt");
  fs::rename(before, elsewhere / "out.txt");
  fs::remove(dir / "in.txt");
  fs::create_directory(dir / "sub");
  // Only the watched folder is watched: the new subfolder is reported, the file inside it is not.
  // That is why exactly six changes are expected.
  dir.write("sub/deep.txt", "x");
  auto changes = read_count(**w, 6);
  EXPECT_EQ(
      described(changes),
      (std::vector<std::string>{"added new.txt", "renamed final.txt from new.txt", "added in.txt",
                                "removed before.txt", "removed in.txt", "added sub"}));
  ASSERT_FALSE(changes.empty());
  // Paths are reported in full, not as bare names.
  EXPECT_EQ(changes[0].path, (dir / "new.txt").string());
  EXPECT_EQ(changes[1].old_path, (dir / "new.txt").string());
}

TEST(DirWatch, AnOverflowIsReportedAndNoAdditionIsLost) {
  TempDir dir;
  std::size_t queue_limit = 16384;
  // If the system limit can't be read, 16384 is assumed. Writing 500 files beyond the limit before
  // any read overflows the queue.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_limit;
  const std::size_t files = queue_limit + 500;
  auto w = DirWatcher::open(dir.str());
  ASSERT_TRUE(w.has_value());
  // Nobody reads while the files come, so the system's queue overflows.
  for (std::size_t i = 0; i < files; ++i) dir.write("f" + std::to_string(i), "");

  std::multiset<std::string> added;
  bool overflowed = false;
  // The predicate rebuilds the tally from every change read so far. Each created file must be
  // reported as added once, even with an overflow in between.
  read_until(**w, [&](const std::vector<DirChange>& all) {
    added.clear();
    for (const auto& c : all) {
      if (c.kind == Kind::Added) added.insert(c.path);
      if (c.kind == Kind::Overflowed) overflowed = true;
    }
    return added.size() >= files;
  });
  EXPECT_TRUE(overflowed);
  EXPECT_EQ(added.size(), files);
  EXPECT_EQ(std::set<std::string>(added.begin(), added.end()).size(), files);
}

TEST(DirWatch, TheFolderGoingAwayIsReportedOnce) {
  // What is renamed or deleted, under root/up/parent/watched; "" deletes the folder.
  for (const char* moved : {"", "up/parent/watched", "up/parent", "up"}) {
    SCOPED_TRACE(*moved ? moved : "deleted");
    TempDir root;
    const fs::path watched = root / "up" / "parent" / "watched";
    fs::create_directories(watched);
    auto w = DirWatcher::open(watched.string());
    ASSERT_TRUE(w.has_value());
    if (*moved) {
      fs::rename(root / moved, root / (std::string(moved) + "-moved"));
      // Its files now come to another path: none of them is told.
      const fs::path now =
          root / (std::string(moved) + "-moved") / fs::relative(watched, root / moved);
      // The moved folder still receives files, but the watcher must not report them.
      TempDir::write_at(now / "late.txt", "x");
    } else {
      fs::remove(watched);
    }
    auto changes = read_count(**w, 1);
    EXPECT_EQ(described(changes), std::vector<std::string>{"gone watched"});
    // Exactly one "gone", then nothing more for 300 ms.
    EXPECT_EQ((*w)->wait(300ms), std::vector<DirChange>{});
  }
}

TEST(DirWatch, AFolderAboveRenamedAndBackIsNoChange) {
  TempDir root;
  const fs::path watched = root / "parent" / "watched";
  fs::create_directories(watched);
  auto w = DirWatcher::open(watched.string());
  ASSERT_TRUE(w.has_value());
  // The watched folder is back at its path by the time a.txt is written, so watching continues and
  // no "gone" is reported.
  fs::rename(root / "parent", root / "away");
  fs::rename(root / "away", root / "parent");
  TempDir::write_at(watched / "a.txt", "x");
  EXPECT_EQ(described(read_count(**w, 1)), std::vector<std::string>{"added a.txt"});
}

TEST(DirWatch, StopEndsAWaitWithoutChanges) {
  TempDir dir;
  auto w = DirWatcher::open(dir.str());
  ASSERT_TRUE(w.has_value());
  (*w)->stop();
  // After stop(), wait() returns no value rather than an empty list.
  EXPECT_EQ((*w)->wait(), std::nullopt);
  EXPECT_TRUE((*w)->stopped());
}

}  // namespace
}  // namespace tolvik::platform
