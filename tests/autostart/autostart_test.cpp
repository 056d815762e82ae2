// Both roads to start at logon: the registry tool (exact arguments; how exit codes, error
// output and a tool that cannot start become replies), and the freedesktop entry on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "autostart/desktop_entry.hpp"
#include "autostart/run_value.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::autostart {
namespace {

using Args = std::vector<std::string>;

// FakeTool builds a RegistryTool whose every call first appends its arguments to `calls`, then
// either fails to start with ENOENT when cannot_start is set, or answers with exit_code, a fixed
// standard output and `err` as error output; the tests read `calls` to check the exact arguments
// and count how many calls were made.
struct FakeTool {
  FakeTool(int exit_code = 0, std::string err = "", bool cannot_start = false)
      : exit_code(exit_code), err(std::move(err)), cannot_start(cannot_start) {}

  int exit_code;
  std::string err;
  bool cannot_start;
  std::vector<Args> calls;

  // The lambda captures `this`, so the FakeTool must outlive every call of the returned tool; each
  // test keeps its FakeTool alive in a local or in the Case array while the tool runs.
  RegistryTool tool() {
    return [this](const Args& args) -> std::expected<platform::ProcessOutput, platform::IoError> {
      calls.push_back(args);
      if (cannot_start) return std::unexpected(platform::io_error(ENOENT));
      return platform::ProcessOutput{exit_code, "ignored output", err};
    };
  }
};

const char* const kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A path containing a space reaches the tool as one argument wrapped in double quotes; the
// expected list ends with "/f", and this test checks it argument by argument.
TEST(AutostartRunValue, EnableWritesTheQuotedPathWithTheToolsArguments) {
  FakeTool fake;
  ASSERT_TRUE(enable_run_value(fake.tool(), "/opt/my apps/tolvik"));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], (Args{"add", kKey, "/v", "Tolvik", "/t", "REG_SZ", "/d",
                                 "\"/opt/my apps/tolvik\"", "/f"}));
}

TEST(AutostartRunValue, DisableDeletesTheValue) {
  FakeTool fake;
  ASSERT_TRUE(disable_run_value(fake.tool()));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], (Args{"delete", kKey, "/v", "Tolvik", "/f"}));
}

// Each case picks enable or disable and gives the expected reply, where nullptr means success; the
// reply carries the tool's error text unchanged (CR LF included), bytes that are not UTF-8 become
// the replacement character, and a tool that cannot start reports the OS text with code 2.
TEST(AutostartRunValue, FailureTexts) {
  struct Case {
    const char* name;
    FakeTool fake;
    bool enable;
    const char* reply;  // nullptr: success
  };
  // The "value already absent" case shows that disable treats exit 1 with that error text as
  // success rather than as a failed delete.
  Case cases[] = {
      {"write refused", {1, "错误: 拒绝访问。\r\n"}, true, "写入注册表失败: 错误: 拒绝访问。\r\n"},
      {"write refused, broken bytes",
       {5, "bad \xFF\xFE end"},
       true,
       "写入注册表失败: bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"tool missing on enable",
       {0, "", true},
       true,
       "启动 reg 命令失败: No such file or directory (os error 2)"},
      {"tool missing on disable",
       {0, "", true},
       false,
       "启动 reg 命令失败: No such file or directory (os error 2)"},
      {"value already absent", {1, "错误: 系统找不到指定的注册表项或值。\r\n"}, false, nullptr},
      {"delete refused",
       {1, "ERROR: Access is denied.\n"},
       false,
       "删除注册表失败: ERROR: Access is denied.\n"},
  };
  // Iterating by reference matters here: the tool's captured `this` then points at the array
  // element whose `calls` and settings it uses.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.enable ? enable_run_value(c.fake.tool(), "/bin/tolvik")
                      : disable_run_value(c.fake.tool());
    if (!c.reply) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    // Every failure here has Kind::Other, so display() adds no kind prefix; the prefix in each
    // reply comes from the autostart code itself.
    EXPECT_EQ(r.error().kind(), commands::AppError::Kind::Other);
    EXPECT_EQ(r.error().display(), c.reply);
  }
}

// Both a missing path and a path holding a byte that is not UTF-8 fail before the tool is ever
// called, which the empty `calls` proves.
TEST(AutostartRunValue, EnableNeedsAUnicodeExecutablePath) {
  for (const auto& path : {std::optional<std::string>(), std::optional<std::string>("/x/\xFF")}) {
    FakeTool fake;
    auto r = enable_run_value(fake.tool(), path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "无法获取可执行文件路径");
    EXPECT_TRUE(fake.calls.empty());
  }
}

// run_value_present is true only when the query exits 0; exit 1 and a tool that cannot start both
// read as absent rather than as an error.
TEST(AutostartRunValue, EnabledWhenTheToolFindsTheValue) {
  FakeTool found;
  EXPECT_TRUE(run_value_present(found.tool()));
  EXPECT_EQ(found.calls.at(0), (Args{"query", kKey, "/v", "Tolvik"}));
  FakeTool absent{1, "not found"};
  EXPECT_FALSE(run_value_present(absent.tool()));
  FakeTool missing{0, "", true};
  EXPECT_FALSE(run_value_present(missing.tool()));
}

// The stand-in registry tool: records its arguments, one per line, and answers with the exit
// code and error text the test writes beside it.
class StandInRegistryTool : public ::testing::Test {
 protected:
  // The script writes each argument on its own line to "args" beside itself, copies "err" to its
  // error output, and exits with the code in "exit", or 0 while that file does not exist yet;
  // owner_all makes it executable.
  StandInRegistryTool() {
    script_ = dir_.write("reg", R"sh(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$here/args"
cat "$here/err" >&2 2>/dev/null
exit "$(cat "$here/exit" 2>/dev/null || echo 0)"
)sh");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  // The files stay in place, so the chosen answer holds for every later call until answer is
  // called again.
  void answer(int exit_code, const std::string& err) {
    dir_.write("exit", std::to_string(exit_code));
    dir_.write("err", err);
  }
  // The script overwrites "args" on each run, so this returns the most recent call's arguments
  // only; an argument containing a newline would be split in two, and none of the tests use one.
  Args recorded() const {
    Args out;
    std::istringstream in(testing::read_file(dir_ / "args"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  RegistryTool tool() const { return registry_tool_at(script_.string()); }

  testing::TempDir dir_;
  std::filesystem::path script_;
};

// An inner double quote in the path passes through unescaped inside the outer quotes and still
// arrives as one argument, so no shell splits the arguments on their way to the tool.
TEST_F(StandInRegistryTool, ReceivesEachArgumentWholeAndItsErrorOutputIsTheReply) {
  ASSERT_TRUE(enable_run_value(tool(), "/opt/my apps/\"tolvik\""));
  EXPECT_EQ(recorded(), (Args{"add", kKey, "/v", "Tolvik", "/t", "REG_SZ", "/d",
                              "\"/opt/my apps/\"tolvik\"\"", "/f"}));
  ASSERT_TRUE(disable_run_value(tool()));
  EXPECT_EQ(recorded(), (Args{"delete", kKey, "/v", "Tolvik", "/f"}));
  EXPECT_TRUE(run_value_present(tool()));
  EXPECT_EQ(recorded(), (Args{"query", kKey, "/v", "Tolvik"}));

  // From here on the script exits 1 with this text, so enable fails with the text and query reads
  // as absent.
  answer(1, "错误: 拒绝访问。\n");
  auto r = enable_run_value(tool(), "/bin/tolvik");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "写入注册表失败: 错误: 拒绝访问。\n");
  EXPECT_FALSE(run_value_present(tool()));
  // Exit 1 with this text makes disable succeed, as in the FakeTool case, this time without the
  // CR.
  answer(1, "错误: 系统找不到指定的注册表项或值。");
  EXPECT_TRUE(disable_run_value(tool()));

  // A path where no file exists makes the tool fail to start, giving the OS text for errno 2.
  auto missing = registry_tool_at((dir_ / "no-such-reg").string());
  r = disable_run_value(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "启动 reg 命令失败: No such file or directory (os error 2)");
}

// ---- The freedesktop autostart entry ----

TEST(AutostartDesktopEntry, ExecQuotesThePathAsDesktopEntriesNeed) {
  // Each case pairs a program path with its Exec value, and the loop checks both directions, so
  // exec_program must undo exec_value exactly; a newline and a tab come out unchanged.
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tolvik", R"("/usr/bin/tolvik")"},
      {"/opt/my apps/拓序客/tolvik", R"("/opt/my apps/拓序客/tolvik")"},
      // ", `, $ and \ take a backslash inside the quotes; the key file then doubles every
      // backslash; % is doubled as a field code's escape.
      {R"(/a"b/t)", R"("/a\\"b/t")"},
      {"/a`b$c/t", R"("/a\\`b\\$c/t")"},
      {R"(/a\b/t)", R"("/a\\\\b/t")"},
      {"/100%/t", R"("/100%%/t")"},
      {"/a\nb\tc/t", R"("/a\nb\tc/t")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(exec_value(c.program), c.exec);
    EXPECT_EQ(exec_program(c.exec), c.program);
  }
  // Only the first word is taken as the program; arguments after it are dropped.
  EXPECT_EQ(exec_program("/usr/bin/tolvik --flag"), "/usr/bin/tolvik");
  // An empty value, an unterminated quote, a backslash outside quotes and a bare field code each
  // make exec_program return nullopt.
  for (const char* bad : {"", R"("/open)", R"(\q)", "/t%U"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(exec_program(bad), std::nullopt);
  }
}

// The "autostart" folder does not exist yet, so enable has to create it.
TEST(AutostartDesktopEntry, EnableWritesTheEntryAndDisableRemovesIt) {
  testing::TempDir config;
  const std::string folder = (config / "autostart").string();
  const std::string exe = "/opt/Tolvik Portable/tolvik";
  EXPECT_FALSE(desktop_entry_enabled(folder, exe));
  ASSERT_TRUE(enable_desktop_entry(folder, exe));
  // The entry's file name is fixed, whatever the executable path is.
  const auto entry = config / "autostart/com.ruvo.tolvik.desktop";
  EXPECT_EQ(testing::read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=拓序客 Tolvik\n"
            "Exec=\"/opt/Tolvik Portable/tolvik\"\n"
            "Icon=com.ruvo.tolvik\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(desktop_entry_enabled(folder, exe));
  // Enabled means the entry exists and its Exec names this exact executable; an entry written for
  // another path reads as off.
  EXPECT_FALSE(desktop_entry_enabled(folder, "/usr/bin/tolvik"));  // another copy's entry

  // Twice leaves one entry, for the copy that asked last, and no temporary file beside it.
  ASSERT_TRUE(enable_desktop_entry(folder, "/usr/bin/tolvik"));
  EXPECT_TRUE(desktop_entry_enabled(folder, "/usr/bin/tolvik"));
  // Counting the folder's entries shows that rewriting leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);

  ASSERT_TRUE(disable_desktop_entry(folder));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(desktop_entry_enabled(folder, "/usr/bin/tolvik"));
  EXPECT_TRUE(disable_desktop_entry(folder));  // absent is no error
}

// Only keys inside the [Desktop Entry] group count; spaces around '=', comment lines and arguments
// after the program are accepted, while X-GNOME-Autostart-enabled=false, Hidden=true, a missing
// group or a missing Exec each read as not enabled.
TEST(AutostartDesktopEntry, AnEntrySwitchedOffOrHiddenIsNotEnabled) {
  testing::TempDir config;
  const std::string folder = config.str();
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec = \"/bin/t\" --x\nX-GNOME-Autostart-enabled=true\n", true},
      {"# note\n[Desktop Entry]\nExec=/bin/t\n", true},
      {"[Desktop Entry]\nExec=/bin/t\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=/bin/t\nHidden=true\n", false},
      {"[Other]\nExec=/bin/t\n", false},
      {"[Desktop Entry]\nName=t\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same file, so no case sees an earlier one's entry.
    config.write("com.ruvo.tolvik.desktop", c.text);
    EXPECT_EQ(desktop_entry_enabled(folder, "/bin/t"), c.enabled);
  }
}

// A missing executable, one that is not UTF-8, or a relative one all give the same text; a missing
// autostart folder gives its own text, for enable and disable alike.
TEST(AutostartDesktopEntry, FailureTexts) {
  testing::TempDir config;
  const std::string folder = config.str();
  for (const auto& exe : {std::optional<std::string>(), std::optional<std::string>("/x/\xFF"),
                          std::optional<std::string>("relative/tolvik")}) {
    auto r = enable_desktop_entry(folder, exe);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), commands::AppError::Kind::Other);
    EXPECT_EQ(r.error().display(), "无法获取可执行文件路径");
  }
  EXPECT_EQ(enable_desktop_entry(std::nullopt, "/bin/t").error().display(), "无法确定自启动文件夹");
  EXPECT_EQ(disable_desktop_entry(std::nullopt).error().display(), "无法确定自启动文件夹");

  // A file where the folder should be.
  config.write("blocked", "");
  // With "blocked" a regular file, enable fails creating the folder with EEXIST (17), and disable
  // fails with ENOTDIR (20) when it reaches for an entry inside it.
  EXPECT_EQ(enable_desktop_entry((config / "blocked").string(), "/bin/t").error().display(),
            "写入自启动项失败: File exists (os error 17)");
  EXPECT_EQ(disable_desktop_entry((config / "blocked").string()).error().display(),
            "删除自启动项失败: Not a directory (os error 20)");
}

}  // namespace
}  // namespace tolvik::autostart
