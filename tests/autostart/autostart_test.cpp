// Autostart through the registry tool: the exact arguments, and how exit codes, error output and
// a tool that cannot start become replies.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "autostart/autostart.hpp"

namespace tolvik::autostart {
namespace {

using Args = std::vector<std::string>;

struct FakeTool {
  FakeTool(int exit_code = 0, std::string err = "", bool cannot_start = false)
      : exit_code(exit_code), err(std::move(err)), cannot_start(cannot_start) {}

  int exit_code;
  std::string err;
  bool cannot_start;
  std::vector<Args> calls;

  RegistryTool tool() {
    return [this](const Args& args) -> std::expected<platform::ProcessOutput, platform::IoError> {
      calls.push_back(args);
      if (cannot_start) return std::unexpected(platform::io_error(ENOENT));
      return platform::ProcessOutput{exit_code, "ignored output", err};
    };
  }
};

const char* const kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(Autostart, EnableWritesTheQuotedPathWithTheToolsArguments) {
  FakeTool fake;
  ASSERT_TRUE(enable_autostart(fake.tool(), "/opt/my apps/tolvik"));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], (Args{"add", kKey, "/v", "Tolvik", "/t", "REG_SZ", "/d",
                                 "\"/opt/my apps/tolvik\"", "/f"}));
}

TEST(Autostart, DisableDeletesTheValue) {
  FakeTool fake;
  ASSERT_TRUE(disable_autostart(fake.tool()));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], (Args{"delete", kKey, "/v", "Tolvik", "/f"}));
}

TEST(Autostart, FailureTexts) {
  struct Case {
    const char* name;
    FakeTool fake;
    bool enable;
    const char* reply;  // nullptr: success
  };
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
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.enable ? enable_autostart(c.fake.tool(), "/bin/tolvik")
                      : disable_autostart(c.fake.tool());
    if (!c.reply) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), commands::AppError::Kind::Other);
    EXPECT_EQ(r.error().display(), c.reply);
  }
}

TEST(Autostart, EnableNeedsAUnicodeExecutablePath) {
  for (const auto& path : {std::optional<std::string>(), std::optional<std::string>("/x/\xFF")}) {
    FakeTool fake;
    auto r = enable_autostart(fake.tool(), path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "无法获取可执行文件路径");
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(Autostart, EnabledWhenTheToolFindsTheValue) {
  FakeTool found;
  EXPECT_TRUE(is_autostart_enabled(found.tool()));
  EXPECT_EQ(found.calls.at(0), (Args{"query", kKey, "/v", "Tolvik"}));
  FakeTool absent{1, "not found"};
  EXPECT_FALSE(is_autostart_enabled(absent.tool()));
  FakeTool missing{0, "", true};
  EXPECT_FALSE(is_autostart_enabled(missing.tool()));
}

}  // namespace
}  // namespace tolvik::autostart
