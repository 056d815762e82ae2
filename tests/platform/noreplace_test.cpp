// The no-replace rename, through renameat2 and through the fallback used where the file
// system lacks it: nothing that stands at the target is ever replaced.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.hpp"
#include "platform/posix/rename_fallback.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

using RenameFn = std::expected<void, IoError> (*)(const std::string&, const std::string&);

struct Backend {
  const char* name;
  RenameFn fn;
};
// Every test below runs its checks once per backend, with SCOPED_TRACE naming which one failed.
const Backend kBackends[] = {{"renameat2", &rename_noreplace},
                             {"fallback", &rename_noreplace_fallback}};

TEST(NoReplaceRename, MovesFilesAndFoldersToFreePaths) {
  for (const auto& b : kBackends) {
    SCOPED_TRACE(b.name);
    // Each backend gets a fresh directory, so names moved by the first backend cannot meet the
    // second.
    TempDir dir;
    dir.write("f", "F");
    dir.write("d/inner", "I");
    ASSERT_TRUE(b.fn((dir / "f").string(), (dir / "g").string()));
    ASSERT_TRUE(b.fn((dir / "d").string(), (dir / "e").string()));
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_EQ(read_file(dir / "g"), "F");
    EXPECT_EQ(read_file(dir / "e/inner"), "I");
  }
}

TEST(NoReplaceRename, NeverReplacesWhatStandsAtTheTarget) {
  for (const auto& b : kBackends) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    dir.write("f", "F");
    dir.write("taken", "T");
    fs::create_directory(dir / "empty_dir");
    fs::create_directory(dir / "other_dir");
    // The link exists as a directory entry even though its target does not, so it must count as
    // occupied.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
      const char* from;
      const char* to;
    };
    // These rows cover a file over a file, over a dangling link and over an empty directory, and a
    // directory over an empty directory and over a file. Plain POSIX rename would replace the
    // empty directory in the fourth row.
    const Case cases[] = {{"f", "taken"},
                          {"f", "dangling"},
                          {"f", "empty_dir"},
                          {"other_dir", "empty_dir"},
                          {"other_dir", "taken"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.to);
      auto r = b.fn((dir / c.from).string(), (dir / c.to).string());
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code, EEXIST);
      EXPECT_EQ(r.error().text(), "File exists (os error 17)");
    }
    // Every failed attempt leaves both source and target as they were.
    EXPECT_EQ(read_file(dir / "f"), "F");
    EXPECT_EQ(read_file(dir / "taken"), "T");
    EXPECT_TRUE(fs::is_directory(dir / "other_dir"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  }
}

TEST(NoReplaceRename, MissingSourceIsNotFound) {
  for (const auto& b : kBackends) {
    SCOPED_TRACE(b.name);
    TempDir dir;
    // The source is missing and the target free, so the error is ENOENT rather than EEXIST.
    auto r = b.fn((dir / "missing").string(), (dir / "x").string());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ENOENT);
  }
}

}  // namespace
}  // namespace tolvik::platform
