// The trash on real folders: records, unique names, restoring, another volume's own trash, a
// trash that cannot be used, and the in-place replacement that keeps the original there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/trash.hpp"
#include "support/denied.hpp"
#include "support/temp_dir.hpp"
#include "support/trash.hpp"

namespace tolvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::DataHome;
using testing::read_file;
using testing::TempDir;
using testing::trash_folder;

// Every unit test that trashes a file does so into a trash of its own, never the user's.
class TemporaryTrash : public ::testing::Environment {
 public:
  // XDG_DATA_HOME is pointed at a fresh folder before any test runs, so every move_to_trash in
  // this binary writes beneath a throwaway folder.
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    ::setenv("XDG_DATA_HOME", home_->str().c_str(), 1);
  }
  // Removing the folder also deletes anything trashed during the run. XDG_DATA_HOME itself is left
  // set.
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};
// Registering through a static initializer puts the environment in place before gtest runs any
// test. gtest takes ownership of the object, and the pointer is kept only so the call happens.
[[maybe_unused]] auto* const kTemporaryTrash =
    ::testing::AddGlobalTestEnvironment(new TemporaryTrash);

TEST(Trash, MovesAFileIntoTheUsersTrashWithItsRecord) {
  TempDir dir;
  auto file = dir.write("sub/photo 1%.jpg", "pixels");
  auto trashed = move_to_trash(file.string());
  ASSERT_TRUE(trashed) << trashed.error().text();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(fs::path(trashed->path).parent_path(), trash_folder() / "files");
  EXPECT_EQ(read_file(trashed->path), "pixels");
  EXPECT_EQ(fs::path(trashed->info_path),
            trash_folder() / "info" / (fs::path(trashed->path).filename().string() + ".trashinfo"));
  std::string info = read_file(trashed->info_path);
  // The Path= value is percent-encoded: the space becomes %20 and the '%' becomes %25. The folder
  // is canonicalised because the temporary folder may lie behind a link.
  std::string path = fs::canonical(dir.path()).string() + "/sub/photo%201%25.jpg";
  // Each '.' and '%' in the expected path is preceded by a backslash so the regex matches them
  // literally. The deletion date must be seconds-precise with no zone suffix.
  const std::regex form(
      "\\[Trash Info\\]\nPath=" + std::regex_replace(path, std::regex("[.%]"), "\\$&") +
      "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(info, form)) << info;
  // The trash folder must end up with mode 0700: owner read, write and execute only.
  EXPECT_EQ(fs::status(trash_folder()).permissions(), fs::perms::owner_all);
}

TEST(Trash, NamesAreMadeUniqueAndRestoringNeverReplaces) {
  TempDir dir;
  auto a = move_to_trash(dir.write("a/same.png", "first").string());
  auto b = move_to_trash(dir.write("b/same.png", "second").string());
  auto c = move_to_trash(dir.write("c/same.png", "third").string());
  ASSERT_TRUE(a && b && c);
  // A clash gets a number before the extension: the second file becomes "same.2.png" and the third
  // "same.3.png".
  EXPECT_EQ(fs::path(a->path).filename(), "same.png");
  EXPECT_EQ(fs::path(b->path).filename(), "same.2.png");
  EXPECT_EQ(fs::path(c->path).filename(), "same.3.png");
  EXPECT_EQ(read_file(b->path), "second");

  dir.write("a/same.png", "a newcomer");
  // Restoring onto a name that is now taken is refused with AlreadyExists. The newcomer keeps its
  // content, and both the trashed file and its record stay.
  auto refused = restore_from_trash(*a, (dir / "a/same.png").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dir / "a/same.png"), "a newcomer");
  EXPECT_TRUE(fs::exists(a->path) && fs::exists(a->info_path));

  // A successful restore removes both the trashed file and its .trashinfo record.
  ASSERT_TRUE(restore_from_trash(*b, (dir / "b/same.png").string()));
  EXPECT_EQ(read_file(dir / "b/same.png"), "second");
  EXPECT_FALSE(fs::exists(b->path));
  EXPECT_FALSE(fs::exists(b->info_path));
}

TEST(Trash, AFileOnAnotherVolumeGoesToThatVolumesOwnTrash) {
  struct stat shm {
  }, home{};
  // The test needs /dev/shm on a different device from the data home, and writable, or it skips.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(std::getenv("XDG_DATA_HOME"), &home) != 0 ||
      shm.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable volume at /dev/shm";
  }
  // The other volume's trash is ".Trash-<uid>" at that volume's top. made_here decides whether the
  // test may delete the trash afterwards.
  std::string top_trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
  bool made_here = !fs::exists(top_trash);
  char tmpl[] = "/dev/shm/tolvik-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  auto file = TempDir::write_at(fs::path(tmpl) / "scan.tif", "volume");
  auto trashed = move_to_trash(file.string());
  ASSERT_TRUE(trashed) << trashed.error().text();
  EXPECT_EQ(fs::path(trashed->path).parent_path(), fs::path(top_trash) / "files");
  // tmpl + 9 skips the nine characters of "/dev/shm/". This gives the Path= value relative to the
  // volume's top, "tolvik-test-XXXXXX/scan.tif", with no leading slash.
  EXPECT_NE(read_file(trashed->info_path).find(std::string("\nPath=") + (tmpl + 9) + "/scan.tif\n"),
            std::string::npos)
      << read_file(trashed->info_path);
  EXPECT_EQ(fs::status(top_trash).permissions(), fs::perms::owner_all);
  fs::remove(trashed->path);
  fs::remove(trashed->info_path);
  fs::remove(tmpl);
  // A trash folder that existed before the test is left in place with its contents.
  if (made_here) fs::remove_all(top_trash);
}

TEST(Trash, ATrashThatCannotBeUsedLeavesTheFileWhereItIs) {
  TempDir dir;
  auto file = dir.write("keep.jpg", "mine");
  struct Case {
    const char* label;
    void (*spoil)(const fs::path& trash);
  };
  // Each case spoils data/Trash before use: a plain file there, a link to another folder, or a
  // folder without write permission. Any of these must make move_to_trash fail.
  const Case cases[] = {
      {"a file where the trash should be",
       [](const fs::path& trash) { TempDir::write_at(trash, "not a folder"); }},
      {"a link to another folder",
       [](const fs::path& trash) {
         fs::create_directories(trash.parent_path() / "elsewhere");
         fs::create_directory_symlink(trash.parent_path() / "elsewhere", trash);
       }},
      {"no permission",
       [](const fs::path& trash) {
         fs::create_directories(trash);
         // Read and execute remain, but write is removed, so nothing can be created inside.
         fs::permissions(trash, fs::perms::owner_read | fs::perms::owner_exec);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir data;
    c.spoil(data / "Trash");
    DataHome home(data.str());
    testing::PermissionBitsHold as_any_user;
    auto trashed = move_to_trash(file.string());
    EXPECT_FALSE(trashed);
    // The failure must leave the source file in place with its bytes.
    EXPECT_EQ(read_file(file), "mine");
  }
}

TEST(ReplaceKeepingOriginal, TheNewFileKeepsModeOwnerAndAttributesAndTheOldGoesToTheTrash) {
  TempDir dir;
  auto file = dir.write("private.png", "old bytes");
  // The mode and owner are recorded after setting 0640, so the replacement can be compared against
  // them.
  testing::make_private(file, 0640);
  auto kept = testing::mode_and_owner(file);
  // setxattr can fail where the file system lacks user attributes, so the attribute check runs
  // only if the tag was set.
  bool has_xattr = ::setxattr(file.c_str(), "user.tolvik", "tag", 3, 0) == 0;

  auto replaced = replace_keeping_original(file.string(), "new bytes");
  ASSERT_TRUE(replaced) << replaced.error().error.text();
  EXPECT_EQ(read_file(file), "new bytes");
  EXPECT_EQ(read_file(replaced->original.path), "old bytes");
  // The trashed original has the same file id that was reported, so it is the moved file itself,
  // not a copy.
  EXPECT_EQ(file_id(replaced->original.path), replaced->original_id);
  // The returned stamp matches the new file on disk.
  EXPECT_EQ(file_stamp(file.string()), replaced->written);
  EXPECT_EQ(testing::mode_and_owner(file), kept);
  if (has_xattr) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.tolvik", value, sizeof value), 3);
    EXPECT_STREQ(value, "tag");
  }
  // One entry left in the folder shows that no temporary file remains beside the replaced one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceKeepingOriginal, ARefusalLeavesTheFileUntouched) {
  TempDir dir;
  auto read_only = dir.write("ro.png", "read only");
  ::chmod(read_only.c_str(), 0444);
  // Mode 0444 makes the call stop at the ReadOnly stage. The file keeps its bytes and is still
  // read-only afterwards.
  auto refused = replace_keeping_original(read_only.string(), "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, ReplaceStage::ReadOnly);
  EXPECT_EQ(read_file(read_only), "read only");
  EXPECT_TRUE(is_read_only(read_only.string()));

  auto file = dir.write("kept.png", "kept");
  TempDir data;
  // A plain file where the trash folder should be makes the call fail at the Trash stage. Two
  // entries remain, ro.png and kept.png, with no temporary left behind.
  TempDir::write_at(data / "Trash", "not a folder");
  DataHome home(data.str());
  auto no_trash = replace_keeping_original(file.string(), "new");
  ASSERT_FALSE(no_trash);
  EXPECT_EQ(no_trash.error().stage, ReplaceStage::Trash);
  EXPECT_EQ(read_file(file), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tolvik::platform
