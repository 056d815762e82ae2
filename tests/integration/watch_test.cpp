// Folder watchers through tolvik-invoke: events arrive as lines while standard input is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

std::string event_line(const std::string& dir, const std::string& path, const std::string& recipe) {
  return "event scheduler-file-created {\"directory\":\"" + dir + "\",\"path\":\"" + path +
         "\",\"recipe\":\"" + recipe + "\"}";
}

TEST(WatchThroughInvoke, RelativeFolderReportsAbsolutePathsUntilStopped) {
  TempDir home;
  fs::create_directory(home / "in");
  auto options = InvokeSession::options_for(home.str());
  options.cwd = home.str();
  InvokeSession s(options);

  EXPECT_EQ(s.request("list_watchers"), "ok []");
  auto started = s.request(R"(start_watcher {"directory":"in","recipeName":"配方"})");
  ASSERT_TRUE(started && started->starts_with("ok \"")) << started.value_or("(none)");
  std::string id = started->substr(4, 36);
  EXPECT_EQ(
      s.request("list_watchers"),
      "ok [{\"id\":\"" + id + "\",\"directory\":\"in\",\"recipe_name\":\"配方\",\"active\":true}]");

  home.write("in/a.txt", "x");
  EXPECT_EQ(s.next_line(), event_line("in", (home / "in" / "a.txt").string(), "配方"));

  EXPECT_EQ(s.request(R"(stop_watcher {"id":")" + id + "\"}"), "ok null");
  EXPECT_EQ(s.request("list_watchers"), "ok []");
  home.write("in/b.txt", "x");
  auto rest = s.finish();
  EXPECT_EQ(rest.exit_code, 0) << rest.err;
  EXPECT_TRUE(rest.lines.empty()) << rest.out;
  EXPECT_TRUE(s.skipped_events.empty());
}

TEST(WatchThroughInvoke, FolderThatCannotBeWatchedIsAnError) {
  TempDir home;
  home.write("file", "x");
  auto r =
      invoke_lines(home.str(), "start_watcher {\"directory\":\"" + (home / "missing").string() +
                                   "\",\"recipeName\":\"\"}\n"
                                   "start_watcher {\"directory\":\"" +
                                   (home / "file").string() +
                                   "\",\"recipeName\":\"\"}\n"
                                   "start_watcher {\"directory\":\"x\"}\n"
                                   "list_watchers\n");
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "err \"文件操作错误: 无法监视目录 " + (home / "missing").string() +
                             ": No such file or directory (os error 2)\"",
                         "err \"文件操作错误: 无法监视目录 " + (home / "file").string() +
                             ": Not a directory (os error 20)\"",
                         "err \"invalid args `recipeName` for command `start_watcher`: command "
                         "start_watcher missing required key recipeName\"",
                         "ok []"}));
}

TEST(WatchThroughInvoke, TwoWatchersAndABurstOfFiles) {
  TempDir home;
  fs::create_directory(home / "in");
  const std::string dir = (home / "in").string();
  InvokeSession s(InvokeSession::options_for(home.str()));
  for (const char* recipe : {"one", "two"}) {
    auto started = s.request("start_watcher {\"directory\":\"" + dir + "\",\"recipeName\":\"" +
                             recipe + "\"}");
    ASSERT_TRUE(started && started->starts_with("ok \""));
  }
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) home.write("in/f" + std::to_string(i), "");
  int one = 0, two = 0;
  for (int i = 0; i < 2 * kFiles; ++i) {
    auto line = s.next_line();
    ASSERT_TRUE(line) << "after " << i << " events";
    if (line->ends_with("\"recipe\":\"one\"}")) ++one;
    if (line->ends_with("\"recipe\":\"two\"}")) ++two;
  }
  EXPECT_EQ(one, kFiles);
  EXPECT_EQ(two, kFiles);
  EXPECT_TRUE(s.finish().lines.empty());
}

}  // namespace
}  // namespace tolvik::testing
