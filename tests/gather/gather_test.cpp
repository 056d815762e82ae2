// The folder scan, as the page's command runs it, and the existing-path filter on real folder
// trees.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>

#include "gather/commands.hpp"
#include "gather/gather.hpp"
#include "json/json.hpp"
#include "support/denied.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::gather {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::TempDir;

// The paths the page gets for `scan_folder` on `folder`. Checks on the way that the reply is the
// list's own compact JSON and that the scan's last progress report counts every file found.
std::vector<std::string> scan_folder(const std::string& folder) {
  // A fresh registry and fake app for each call, so the payloads read below hold only this scan's
  // progress reports.
  commands::StateRegistry registry;
  FakeApp app(registry);
  commands::CommandTable table;
  // register_commands fills the table so dispatch_text can find "scan_folder" by name; the folder
  // goes in as JSON text, the way the page sends it.
  register_commands(table);
  auto reply = commands::dispatch_text(table, "scan_folder",
                                       json::dump(json::Value{{"folder", folder}}), app);
  EXPECT_TRUE(reply.ok) << reply.json;
  auto paths = json::from_text<std::vector<std::string>>(reply.json);
  // A reply that does not parse as a list of strings is recorded as a failure and yields an empty
  // list, so the caller's comparison fails instead of dereferencing an empty optional.
  if (!paths) {
    ADD_FAILURE() << "not a list of paths: " << reply.json;
    return {};
  }
  // Dumping the parsed list again in compact form must give the reply byte for byte, which pins
  // both the compact layout and the escaping of names such as the quote-and-backslash file.
  EXPECT_EQ(reply.json, json::to_compact(*paths));
  auto reports = app.payloads();
  if (reports.empty()) {
    ADD_FAILURE() << "no progress report";
  } else {
    // The final report has done equal to the number of paths returned and total null, since a scan
    // cannot know its total in advance.
    EXPECT_EQ(
        reports.back(),
        (nlohmann::json{{"command", "scan_folder"}, {"done", paths->size()}, {"total", nullptr}}));
  }
  return *paths;
}

// Checks the walk's order: each folder's files come where the folder stands in its parent's
// listing, which is the order readdir gives.
std::vector<std::string> expected_walk(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  // Recurses in readdir order and adds each folder's files at the folder's place. Links are
  // checked before is_directory because is_directory follows links and would walk into them.
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    if (fs::is_symlink(p)) continue;
    if (fs::is_directory(p)) {
      auto inner = expected_walk(p);
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(p);
    }
  }
  ::closedir(d);
  return out;
}

TEST(ScanFolder, ListsEveryFileAtEveryDepthInListingOrderWithoutLinksOrFolders) {
  TempDir dir;
  dir.write("top.txt", "");
  dir.write(".hidden", "");
  dir.write("a/one", "");
  dir.write("a/b/two", "");
  dir.write("z/three", "");
  dir.write("z/quote\"back\\slash", "");  // escaped in the reply
  fs::create_directories(dir / "empty");
  // One link to a folder and one to a file: neither is listed, and a/b/two appearing exactly once
  // shows that the folder link is not walked.
  fs::create_directory_symlink(dir / "a", dir / "link_to_a");
  fs::create_symlink(dir / "top.txt", dir / "link_to_file");
  auto found = scan_folder(dir.str());
  EXPECT_EQ(found, expected_walk(dir.str()));
  // Six files: top.txt, .hidden, a/one, a/b/two, z/three and the quote-and-backslash name. The
  // empty folder and the two links add none.
  EXPECT_EQ(found.size(), 6u);
  EXPECT_EQ(std::count(found.begin(), found.end(), dir.str() + "/a/b/two"), 1);
}

TEST(ScanFolder, DeepTreesBeyondTenOpenFolders) {
  TempDir dir;
  std::string rel;
  // Fifteen nested folders with two files each gives 15 × 2 = 30 paths, deeper than ten folders
  // held open at once.
  for (int i = 0; i < 15; ++i) {
    rel += "d" + std::to_string(i) + "/";
    dir.write(rel + "f", "");
    dir.write(rel + "g", "");
  }
  auto found = scan_folder(dir.str());
  EXPECT_EQ(found, expected_walk(dir.str()));
  EXPECT_EQ(found.size(), 30u);
}

TEST(ScanFolder, StartPathCases) {
  TempDir dir;
  dir.write("only/file", "");
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink(dir / "only", dir / "root_link");
  // A trailing slash does not double the separator. A file as the start gives just itself, and a
  // linked start folder is followed, with paths kept under the link's name.
  EXPECT_EQ(scan_folder((dir / "only/").string()),
            std::vector<std::string>{(dir / "only/file").string()});
  EXPECT_EQ(scan_folder((dir / "only/file").string()),
            std::vector<std::string>{(dir / "only/file").string()});
  EXPECT_EQ(scan_folder((dir / "root_link").string()),
            std::vector<std::string>{(dir / "root_link/file").string()});
  // A missing path, an empty folder and an empty string all give an empty list, not an error.
  EXPECT_TRUE(scan_folder((dir / "missing").string()).empty());
  EXPECT_TRUE(scan_folder((dir / "empty").string()).empty());
  EXPECT_TRUE(scan_folder("").empty());
}

TEST(ScanFolder, UnreadableSubfoldersAreSkipped) {
  TempDir dir;
  dir.write("ok", "");
  dir.write("locked/hidden", "");
  fs::permissions(dir / "locked", fs::perms::none);
  testing::PermissionBitsHold as_any_user;  // root too
  EXPECT_EQ(scan_folder(dir.str()), std::vector<std::string>{dir.str() + "/ok"});
}

TEST(ScanFolder, NamesNotValidUtf8GetReplacementCharacters) {
  TempDir dir;
  dir.write("bad\xff.txt", "");
  // The invalid byte is replaced by the three-byte UTF-8 replacement character, and the rest of
  // the name is kept.
  EXPECT_EQ(scan_folder(dir.str()), std::vector<std::string>{dir.str() + "/bad\xEF\xBF\xBD.txt"});
}

TEST(AddFiles, KeepsWhatExistsInOrderWithRepeats) {
  TempDir dir;
  dir.write("f", "");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto f = (dir / "f").string();
  // A file and a folder are kept in their places. The missing path and the dangling link are
  // dropped, so existence is checked through the link. The repeated f stays.
  EXPECT_EQ(add_files({f, dir.str(), (dir / "missing").string(), (dir / "dangling").string(), f}),
            (std::vector<std::string>{f, dir.str(), f}));
}

}  // namespace
}  // namespace tolvik::gather
