// Paths and names holding U+0000 through tolvik-invoke: the system would cut such a path short
// and act on another file (converting "p.jpg\u0000.jpg" overwrote p.jpg, a checksum of
// "a.txt\u0000zzz" gave a.txt's digest, a scan of "dir\u0000/etc" listed paths that do not
// exist). In every command that takes a path, such a path names no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/fixtures.hpp"
#include "support/invoke.hpp"
#include "support/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNul = "\\u0000";  // as the page's JSON spells it

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(NulInPaths, FailsInEveryCommandAsAMissingFileDoes) {
  TempDir home, work;
  image::fixtures::write_image(work / "p.jpg", 64, 48);
  work.write("a.txt", "abc");
  work.write("dir/x.txt", "x");
  const std::string d = work.str();
  const auto before = snapshot(work);
  // The page's path with U+0000 where a missing file's path has "_".
  const std::string image = d + "/p.jpg" + std::string(kNul) + ".jpg";
  const std::string text = d + "/a.txt" + std::string(kNul) + "zzz";
  const std::string folder = d + "/dir" + std::string(kNul) + "/etc";
  auto pair = [](const std::string& path, std::string_view name = "a.txt") {
    return R"([[")" + path + R"(",")" + std::string(name) + R"("]])";
  };
  const std::string text_name = "a.txt" + std::string(kNul) + "zzz";
  const std::vector<std::string> requests = {
      R"(scan_folder {"folder":")" + folder + R"("})",
      R"(add_files {"paths":[")" + text + R"("]})",
      R"(execute_file_ops {"files":)" + pair(text, text_name) +
          R"(,"ops":[{"type":"checksum","algorithm":"sha256"}]})",
      R"(execute_file_ops {"files":)" + pair(text) +
          R"(,"ops":[{"type":"modify_attributes","read_only":true}]})",
      R"(execute_file_ops {"files":)" + pair(text) +
          R"(,"ops":[{"type":"classify_move","by":"type","destination":")" + d + R"(/out"}]})",
      R"(preview_image_ops {"files":[")" + image + R"("],"ops":[]})",
      R"(execute_image_ops {"files":[")" + image +
          R"("],"ops":[{"type":"resize","width":10,"keep_aspect":true}]})",
      R"(execute_image_ops {"files":[")" + image + R"("],"ops":[{"type":"compress"}]})",
      R"(preview_rename {"files":)" + pair(text, text_name) +
          R"(,"rules":[{"type":"ext_case","mode":"upper"}]})",
      R"(execute_rename {"files":)" + pair(text, text_name) +
          R"(,"rules":[{"type":"ext_case","mode":"upper"}]})",
      R"(execute_rename {"files":)" + pair(text) +
          R"(,"rules":[{"type":"ext_case","mode":"upper"}]})",
      R"(start_watcher {"directory":")" + folder + R"(","recipeName":"r"})",
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    auto with_nul = invoke_lines(home.str(), request + "\n");
    auto missing = invoke_lines(home.str(), replace_all(request, kNul, "_") + "\n");
    ASSERT_EQ(with_nul.lines.size(), 1u) << with_nul.out << with_nul.err;
    ASSERT_EQ(missing.lines.size(), 1u) << missing.out << missing.err;
    EXPECT_EQ(replace_all(with_nul.lines[0], kNul, "_"), missing.lines[0]);
    EXPECT_EQ(snapshot(work), before);
  }
  struct stat st {};
  ASSERT_EQ(::stat((work / "a.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "a.txt was made read-only";
}

// A new name, or a folder to move into, holding U+0000 names no file either: a rename to
// "b\u0000.txt" once renamed the file to "b".
TEST(NulInPaths, NamesAndFoldersToCreateNameNoFile) {
  TempDir home, work;
  work.write("a.txt", "abc");
  const std::string d = work.str();
  const auto before = snapshot(work);
  const std::string file = R"([[")" + d + R"(/a.txt","a.txt"]])";
  const std::vector<std::string> requests = {
      R"(execute_rename {"files":)" + file +
          R"(,"rules":[{"type":"replace","find":"a","replace":"b)" + std::string(kNul) +
          R"(","use_regex":false,"ignore_case":false}]})",
      R"(execute_file_ops {"files":)" + file +
          R"(,"ops":[{"type":"classify_move","by":"type","destination":")" + d + "/out" +
          std::string(kNul) + R"(/x"}]})",
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request);
    auto r = invoke_lines(home.str(), request + "\n");
    ASSERT_EQ(r.lines.size(), 1u) << r.out << r.err;
    EXPECT_TRUE(r.lines[0].starts_with("err ")) << r.lines[0];
    EXPECT_NE(r.lines[0].find("No such file or directory (os error 2)"), std::string::npos)
        << r.lines[0];
    EXPECT_EQ(snapshot(work), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace tolvik::testing
