// tolvik-invoke through a pipe: the line protocol, exit codes and the dispatcher's texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

TEST(Invoke, LineProtocol) {
  TempDir home;
  auto r = invoke_lines(home.str(),
                        "\n"
                        "no_such_command\n"
                        "   \n"
                        "preview_rename {\"files\": [[\"a\",\"b\",\"c\"]]}\n"
                        "preview_rename {broken\n"
                        "scan_folder\n");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.lines.size(), 4u) << r.out << r.err;
  EXPECT_EQ(r.lines[0], "err \"Command no_such_command not found\"");
  EXPECT_TRUE(
      r.lines[2].starts_with("err \"invalid JSON arguments: key must be a string at line 1 "
                             "column 2"))
      << r.lines[2];
}

TEST(Invoke, SingleRequestExitCodes) {
  TempDir home;
  InvokeOptions o;
  o.env = {{"HOME", home.str()}, {"XDG_DATA_HOME", ""}};
  o.args = {"Get_config"};
  auto r = run_invoke(o);
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "err \"Command Get_config not found\"");

  o.args = {"a", "{}", "extra"};
  r = run_invoke(o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace tolvik::testing

namespace tolvik::testing {
namespace {

TEST(Invoke, PortableModeBesideACopyOfTheBinary) {
  TempDir dir;
  std::filesystem::copy_file(TOLVIK_INVOKE_PATH, dir / "tolvik-invoke");
  InvokeOptions o;
  o.program = (dir / "tolvik-invoke").string();
  o.env = {{"HOME", dir.str()}, {"WEBVIEW2_USER_DATA_FOLDER", "inherited"}};
  o.args = {"is_portable_mode"};
  EXPECT_EQ(run_invoke(o).lines, std::vector<std::string>{"ok false"});
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "webview"));

  dir.write("tolvik.portable", "");
  EXPECT_EQ(run_invoke(o).lines, std::vector<std::string>{"ok true"});
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "webview"));
}

}  // namespace
}  // namespace tolvik::testing
