// Portable detection beside the executable and the data-folder paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/data_dir.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::config {
namespace {

namespace fs = std::filesystem;

// Each case builds one kind of entry at the marker name in a fresh folder. Only a regular file
// makes the folder the root, whether reached directly or through a link. A folder, a link to a
// folder, a dangling link or no entry at all gives no root.
TEST(PortableDetection, OnlyAFileBesideTheExecutableCounts) {
  struct Case {
    const char* name;
    // A captureless lambda converts to this plain function pointer, so the table can be a const
    // array.
    void (*make)(const fs::path& dir);
    bool portable;
  };
  const Case cases[] = {
      {"empty file", [](const fs::path& d) { testing::TempDir::write_at(d / kPortableMarker, ""); },
       true},
      {"folder", [](const fs::path& d) { fs::create_directory(d / kPortableMarker); }, false},
      {"link to file",
       [](const fs::path& d) {
         testing::TempDir::write_at(d / "target", "x");
         fs::create_symlink(d / "target", d / kPortableMarker);
       },
       true},
      {"link to folder",
       [](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::create_symlink(d / "sub", d / kPortableMarker);
       },
       false},
      {"dangling link",
       [](const fs::path& d) { fs::create_symlink(d / "gone", d / kPortableMarker); }, false},
      {"nothing", [](const fs::path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    c.make(dir.path());
    // The executable is a name inside the temp folder, so a found root must equal that folder's
    // own path.
    auto root = detect_portable_root((dir / "tolvik").string());
    EXPECT_EQ(root.has_value(), c.portable);
    if (root) {
      EXPECT_EQ(*root, dir.str());
    }
  }
  // With no executable path, or a bare name that has no folder part, there is nothing beside it to
  // check.
  EXPECT_FALSE(detect_portable_root(std::nullopt).has_value());
  EXPECT_FALSE(detect_portable_root(std::string("tolvik")).has_value());
}

}  // namespace
}  // namespace tolvik::config
