// The settling of arrived files, on a clock and a file system the test plays: when a file
// counts as complete, and the order in which files leave.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "watch/settle.hpp"

namespace tolvik::watch {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A name is left alone when it ends in .part (in any case), .crdownload or .tmp, starts with ~$,
// or starts with a dot; the false cases show that a bare word, a longer suffix or .part before
// another extension do not count.
TEST(LeftAloneNames, AreThoseOfFilesStillBeingWritten) {
  struct Case {
    const char* name;
    bool left_alone;
  };
  constexpr Case kCases[] = {
      {"photo.jpg.part", true}, {"photo.jpg.PART", true}, {"setup.exe.crdownload", true},
      {"x.tmp", true},          {"~$report.docx", true},  {".hidden", true},
      {"photo.jpg", false},     {"part", false},          {"a.tmpl", false},
      {"~report.docx", false},  {"tmp", false},           {"a.part.jpg", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_left_alone(c.name), c.left_alone);
  }
}

// Files as the test sets them: a stamp that changes when the file is written, and whether it
// opens for reading.
struct FakeFiles {
  // `size` stands for the whole stamp; changing it is how a test plays a write.
  struct File {
    std::uint64_t size = 0;
    bool readable = true;
    bool folder = false;
  };
  std::map<std::string, File> files;

  // A path missing from the map gets a default look, which the queue drops as gone.
  FileLook operator()(const std::string& path) const {
    FileLook look;
    auto it = files.find(path);
    if (it == files.end()) return look;
    if (it->second.folder) {
      look.kind = FileLook::Kind::NotAFile;
      return look;
    }
    look.kind = FileLook::Kind::File;
    look.stamp.size = it->second.size;
    look.readable = it->second.readable;
    return look;
  }
};

struct Settling : ::testing::Test {
  // Every time is t0 plus an offset, so the test sets the clock; the file system is read only when
  // take is called.
  Strings take(std::chrono::milliseconds at) {
    return queue.take_settled(t0 + at, [this](const std::string& p) { return fs(p); });
  }
  SettleQueue::Clock::time_point t0 = SettleQueue::Clock::now();
  FakeFiles fs;
  SettleQueue queue;
};

// The stamp is first seen at 0 ms, so 999 ms is too soon and 1000 ms is exactly one second
// unchanged.
TEST_F(Settling, AFileLeavesOnceUnchangedForASecond) {
  fs.files["a"] = {};
  queue.arrive("a");
  EXPECT_EQ(take(0ms), Strings{});
  EXPECT_EQ(take(999ms), Strings{});
  EXPECT_EQ(take(1000ms), Strings{"a"});
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(take(5000ms), Strings{});
}

// The last change is seen at 3000 ms, so the file leaves at 3000 + 1000 = 4000 ms and not at 3750
// ms.
TEST_F(Settling, EachWriteStartsTheSecondAgain) {
  fs.files["a"] = {};
  queue.arrive("a");
  for (int i = 0; i <= 3000; i += 250) {
    fs.files["a"].size = static_cast<std::uint64_t>(i);
    EXPECT_EQ(take(std::chrono::milliseconds(i)), Strings{}) << i;
  }
  EXPECT_EQ(take(3750ms), Strings{});
  EXPECT_EQ(take(4000ms), Strings{"a"});
}

// The stamp has not changed since 0 ms, so once the file opens at 2250 ms it leaves at once; being
// unreadable does not restart the second.
TEST_F(Settling, AFileThatDoesNotOpenWaitsUntilItDoes) {
  fs.files["a"] = {0, false};
  queue.arrive("a");
  EXPECT_EQ(take(0ms), Strings{});
  EXPECT_EQ(take(2000ms), Strings{});
  fs.files["a"].readable = true;
  EXPECT_EQ(take(2250ms), Strings{"a"});
}

// A folder and a vanished file both leave the queue without being returned.
TEST_F(Settling, GoneFilesAndFoldersAreDropped) {
  fs.files["dir"] = {0, true, true};
  fs.files["gone"] = {};
  queue.arrive("dir");
  queue.arrive("gone");
  EXPECT_EQ(take(0ms), Strings{});
  fs.files.erase("gone");
  EXPECT_EQ(take(250ms), Strings{});
  EXPECT_TRUE(queue.empty());
}

TEST_F(Settling, FilesLeaveInArrivalOrderAndOnce) {
  for (const char* n : {"c", "a", "b"}) {
    fs.files[n] = {};
    queue.arrive(n);
  }
  // The second arrival of "a" neither moves it to the back nor makes it leave twice.
  queue.arrive("a");  // a second report keeps the first place
  EXPECT_EQ(take(0ms), Strings{});
  EXPECT_EQ(take(1000ms), (Strings{"c", "a", "b"}));
}

TEST_F(Settling, ARenamedFileKeepsItsPlace) {
  fs.files["first"] = {};
  fs.files["second"] = {};
  queue.arrive("first");
  queue.arrive("second");
  queue.rename("first", "renamed");
  fs.files["renamed"] = fs.files["first"];
  fs.files.erase("first");
  EXPECT_TRUE(queue.contains("renamed"));
  EXPECT_FALSE(queue.contains("first"));
  EXPECT_EQ(take(0ms), Strings{});
  EXPECT_EQ(take(1000ms), (Strings{"renamed", "second"}));
}

// quick is settled at 1000 ms but waits behind slow; at 2000 ms it has waited a second and leaves,
// while slow, last changed at 2000 ms, leaves at 3000 ms.
TEST_F(Settling, ASlowFileHoldsLaterOnesBackForASecondAtMost) {
  fs.files["slow"] = {};
  fs.files["quick"] = {};
  queue.arrive("slow");
  queue.arrive("quick");
  EXPECT_EQ(take(0ms), Strings{});
  fs.files["slow"].size = 1;
  EXPECT_EQ(take(1000ms), Strings{});  // quick settled, waits behind slow
  fs.files["slow"].size = 2;
  EXPECT_EQ(take(1500ms), Strings{});
  fs.files["slow"].size = 3;
  EXPECT_EQ(take(2000ms), Strings{"quick"});
  EXPECT_EQ(take(3000ms), Strings{"slow"});
}

}  // namespace
}  // namespace tolvik::watch
