// The dispatcher's reading order and its exact failure texts.
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"

namespace tolvik::commands {
namespace {

using testing::FakeApp;

struct Fixture : ::testing::Test {
  Fixture() {
    table.add<PairList, std::vector<std::string>>(
        "preview_rename", {"files", "rules"},
        [this](AppHandle&, PairList files, std::vector<std::string> rules) {
          ++runs;
          return std::to_string(files.size()) + "/" + std::to_string(rules.size());
        });
    table.add<std::string>("fail_other", {"id"}, [](AppHandle&, std::string id) -> AppResult<void> {
      return std::unexpected(AppError::other(id));
    });
    table.add<std::string>("fail_rule", {"id"}, [](AppHandle&, std::string id) -> AppResult<bool> {
      return std::unexpected(AppError::rule(id));
    });
    table.add<>("get_config", {}, [](AppHandle&) { return true; });
    table.add<>("list_undo", {}, [](AppHandle&) {});
  }
  Reply call(std::string_view name, std::string_view args) {
    return dispatch(table, name, Payload(*json::parse(args)), app);
  }
  StateRegistry registry;
  FakeApp app{registry};
  CommandTable table;
  int runs = 0;
};

TEST_F(Fixture, FailureTexts) {
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  };
  const Case cases[] = {
      {"Preview_rename", "{}", "\"Command Preview_rename not found\""},
      {"preview_rename ", "{}", "\"Command preview_rename  not found\""},
      {"preview_rename", "{}",
       "\"invalid args `files` for command `preview_rename`: command preview_rename missing "
       "required key files\""},
      {"preview_rename", R"({"files":[]})",
       "\"invalid args `rules` for command `preview_rename`: command preview_rename missing "
       "required key rules\""},
      {"preview_rename", R"([[], []])",
       "\"invalid args `files` for command `preview_rename`: command preview_rename missing "
       "required key files\""},
      {"preview_rename", R"({"files":null,"rules":[]})",
       "\"invalid args `files` for command `preview_rename`: invalid type: null, expected a "
       "sequence\""},
      {"preview_rename", R"({"files":[["a","b","c"]],"rules":5})",
       "\"invalid args `files` for command `preview_rename`: invalid length 3, expected fewer "
       "elements in array\""},
      {"preview_rename", R"({"files":[["a",5]]})",
       "\"invalid args `files` for command `preview_rename`: invalid type: integer `5`, expected a "
       "string\""},
      {"preview_rename", R"({"files":[["a"]]})",
       "\"invalid args `files` for command `preview_rename`: invalid length 1, expected a tuple of "
       "size 2\""},
      {"preview_rename", R"({"Files":[],"rules":[]})",
       "\"invalid args `files` for command `preview_rename`: command preview_rename missing "
       "required key files\""},
      {"fail_other", R"({"id":"纯文本"})", "\"纯文本\""},
      {"fail_rule", R"({"id":"纯文本"})", "\"规则错误: 纯文本\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto reply = call(c.name, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
  EXPECT_EQ(runs, 0) << "no body runs when an argument fails";
}

TEST_F(Fixture, SuccessReplies) {
  EXPECT_EQ(call("preview_rename", R"({"files":[["a","b"]],"rules":["x","y"],"other":1})").json,
            "\"1/2\"");
  EXPECT_EQ(call("get_config", "null").json, "true");
  EXPECT_EQ(call("get_config", "[1]").json, "true");
  EXPECT_EQ(call("list_undo", "{}").json, "null");
  EXPECT_EQ(runs, 1);
}

TEST_F(Fixture, RawBytesPayload) {
  auto reply = dispatch(table, "preview_rename", Payload(RawBytes{{1, 2}}), app);
  EXPECT_EQ(reply.failure_text(),
            "invalid args `files` for command `preview_rename`: command preview_rename expected a "
            "value for key files but the IPC call used a bytes payload");
  EXPECT_TRUE(dispatch(table, "get_config", Payload(RawBytes{}), app).ok);
}

TEST(AppErrorDisplay, PrefixesByKind) {
  EXPECT_EQ(AppError::config("x").display(), "配置错误: x");
  EXPECT_EQ(AppError::rule("x").display(), "规则错误: x");
  EXPECT_EQ(AppError::image_processing("x").display(), "图片处理错误: x");
  EXPECT_EQ(AppError::file_operation("x").display(), "文件操作错误: x");
  EXPECT_EQ(AppError::database("x").display(), "数据库错误: x");
  EXPECT_EQ(AppError::other("x").display(), "x");
  EXPECT_EQ(AppError::io(platform::io_error(2)).display(),
            "IO错误: No such file or directory (os error 2)");
  EXPECT_EQ(AppError::io(platform::io_error("custom")).display(), "IO错误: custom");
}

}  // namespace
}  // namespace tolvik::commands
