// The path helpers every module builds paths with, the error kinds callers decide by, the
// environment, and the random UUID form.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

TEST(PathHelpers, ParentNameAndJoin) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  };
  // Trailing separators are ignored, so "a/b/" has parent "a" and name "b". Only one separator
  // before the name is dropped, which gives "a//b" the parent "a/". The root is its own parent
  // with an empty name.
  const Case cases[] = {
      {"/a/b.txt", "/a", "b.txt"},
      {"a/b", "a", "b"},
      {"b", "", "b"},
      {"/b", "/", "b"},
      {"/", "/", ""},
      {"", "", ""},
      {"a/b/", "a", "b"},
      {"a//b", "a/", "b"},
      {"/a/b//", "/a", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_of(c.path), c.parent);
    EXPECT_EQ(file_name_of(c.path), c.name);
  }
  // join inserts a separator only when the first part is nonempty and does not already end in one;
  // "." is kept as a part.
  EXPECT_EQ(join("a", "b"), "a/b");
  EXPECT_EQ(join("a/", "b"), "a/b");
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("/", "b"), "/b");
  EXPECT_EQ(join(".", "b"), "./b");
}

TEST(PathHelpers, LastComponentSkipsDotsAndTrailingSeparators) {
  struct Case {
    const char* path;
    const char* last;
  };
  // Trailing "." components and separators are skipped, but ".." is kept as a name. ".", "/" and
  // "" have no last component.
  const Case cases[] = {
      {"a/b.txt", "b.txt"}, {"a/b/", "b"},  {"a/b/.", "b"}, {"a/b/./", "b"},
      {"a/./.", "a"},       {".", ""},      {"/", ""},      {"", ""},
      {"/.", ""},           {"a/..", ".."}, {"./x", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last_component(c.path), c.last);
  }
}

TEST(PathHelpers, AbsoluteAndLexicalForm) {
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute("./a"));
  EXPECT_FALSE(is_absolute(""));
  // Normalizing works on the text alone: "a/x/../b.png" drops x together with the "..", and
  // doubled separators collapse.
  EXPECT_EQ(normalize_lexically("a/./b.png"), "a/b.png");
  EXPECT_EQ(normalize_lexically("a//b.png"), "a/b.png");
  EXPECT_EQ(normalize_lexically("a/x/../b.png"), "a/b.png");
  EXPECT_EQ(normalize_lexically("/a/b"), "/a/b");
}

TEST(IoErrorKind, SystemCodesMapToKindsAndBack) {
  // Each kind must map to a nonzero system code that maps back to the same kind.
  const ErrorKind kinds[] = {ErrorKind::NotFound,         ErrorKind::AlreadyExists,
                             ErrorKind::PermissionDenied, ErrorKind::NotADirectory,
                             ErrorKind::IsADirectory,     ErrorKind::Interrupted};
  for (auto kind : kinds) {
    IoError e = io_error(kind);
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(e.kind(), kind);
  }
  // The text is the system's message followed by "(os error N)" with the code.
  EXPECT_EQ(io_error(ErrorKind::NotFound).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error(ErrorKind::AlreadyExists).text(), "File exists (os error 17)");
  // An error built from a message alone carries no code and falls into Other.
  EXPECT_EQ(io_error("no code").kind(), ErrorKind::Other);
  EXPECT_EQ(io_error(ErrorKind::Other).kind(), ErrorKind::Other);
}

TEST(IoErrorKind, FailedCallsCarryTheirKind) {
  testing::TempDir dir;
  auto file = dir.write("file", "x");
  // Creating a folder beneath a regular file fails as NotADirectory, not as NotFound.
  auto under_file = create_dir_all((file / "sub").string());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind(), ErrorKind::NotADirectory);
  auto other = dir.write("other", "y");
  auto over_file = rename_noreplace(other.string(), file.string());
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().kind(), ErrorKind::AlreadyExists);
  // Both paths are missing, so the source's absence decides the kind.
  auto taken = rename_noreplace("/nonexistent-tolvik-source", "/nonexistent-tolvik-target");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), ErrorKind::NotFound);
}

TEST(Environment, ReadsWhatWasSet) {
  // A value holding a space and '=' must come back unchanged; a name never set gives nullopt, not
  // an empty string.
  ASSERT_TRUE(set_env("TOLVIK_TEST_VARIABLE", "a b=c"));
  EXPECT_EQ(get_env("TOLVIK_TEST_VARIABLE"), "a b=c");
  EXPECT_EQ(get_env("TOLVIK_TEST_VARIABLE_NEVER_SET"), std::nullopt);
}

TEST(RandomUuid, VersionFourFormAndFresh) {
  // The third group must start with 4 and the fourth with 8, 9, a or b, all in lowercase hex.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 64 calls must give distinct ids.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace tolvik::platform
