// The dispatcher's reading order and its exact failure texts.
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "json/json.hpp"

namespace dispatch_sample {

// A record with an optional member, so the text road can be checked reading it as an object or as
// a positional list, with the member missing or null.
struct Item {
  std::string name;
  std::optional<std::uint32_t> limit;
};
constexpr auto tolvik_record(tolvik::json::Tag<Item>) {
  using namespace tolvik::json;
  return record("Item", field("name", &Item::name), field("limit", &Item::limit));
}

}  // namespace dispatch_sample

namespace tolvik::commands {
namespace {

using testing::FakeApp;

// Only preview_rename and items bump `runs`, so a test can show that a body never ran after an
// argument failed; preview_rename answers "files/rules" with the two lengths.
struct Fixture : ::testing::Test {
  Fixture() {
    table.add<PairList, std::vector<std::string>>(
        "preview_rename", {"files", "rules"},
        [this](AppHandle&, PairList files, std::vector<std::string> rules) {
          ++runs;
          return std::to_string(files.size()) + "/" + std::to_string(rules.size());
        });
    // fail_other and fail_rule show how an AppError's kind turns into reply text: Other as is,
    // Rule with its prefix.
    table.add<std::string>("fail_other", {"id"}, [](AppHandle&, std::string id) -> AppResult<void> {
      return std::unexpected(AppError::other(id));
    });
    table.add<std::string>("fail_rule", {"id"}, [](AppHandle&, std::string id) -> AppResult<bool> {
      return std::unexpected(AppError::rule(id));
    });
    // get_config takes no arguments, so any payload is accepted, even null or a list; list_undo
    // returns void, which replies null.
    table.add<>("get_config", {}, [](AppHandle&) { return true; });
    table.add<>("list_undo", {}, [](AppHandle&) {});
    table.add<std::vector<dispatch_sample::Item>>(
        "items", {"items"}, [this](AppHandle&, std::vector<dispatch_sample::Item> items) {
          ++runs;
          return items;
        });
  }
  // The dereference needs `args` to be valid JSON; use parsed_road or dispatch_text for broken
  // text.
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
  // Command names match exactly, so case and a trailing space matter; arguments are read in
  // declared order and each is read fully before the next, so a bad `files` is reported even when
  // `rules` is also bad or missing; a top-level list gives no keys, and key names are
  // case-sensitive.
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
  // Each failure reply is its text encoded as a JSON string, quotes included.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto reply = call(c.name, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
  EXPECT_EQ(runs, 0) << "no body runs when an argument fails";
}

// The invalid byte becomes U+FFFD in the echoed name, so the reply still parses as JSON.
TEST_F(Fixture, UnknownNameThatIsNotUtf8GetsAReplyThatIsJson) {
  auto reply = call("get\xff_config", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, "\"Command get\uFFFD_config not found\"");
  EXPECT_TRUE(json::parse(reply.json));
}

// Unknown extra keys are ignored; `runs` is 1 because only preview_rename counts, and get_config
// and list_undo do not.
TEST_F(Fixture, SuccessReplies) {
  EXPECT_EQ(call("preview_rename", R"({"files":[["a","b"]],"rules":["x","y"],"other":1})").json,
            "\"1/2\"");
  EXPECT_EQ(call("get_config", "null").json, "true");
  EXPECT_EQ(call("get_config", "[1]").json, "true");
  EXPECT_EQ(call("list_undo", "{}").json, "null");
  EXPECT_EQ(runs, 1);
}

// A bytes payload has no keys: a command that needs an argument fails with its own text, while one
// that needs none succeeds.
TEST_F(Fixture, RawBytesPayload) {
  auto reply = dispatch(table, "preview_rename", Payload(RawBytes{{1, 2}}), app);
  EXPECT_EQ(reply.failure_text(),
            "invalid args `files` for command `preview_rename`: command preview_rename expected a "
            "value for key files but the IPC call used a bytes payload");
  EXPECT_TRUE(dispatch(table, "get_config", Payload(RawBytes{}), app).ok);
}

// What tolvik-invoke answered before arguments were read straight from their text.
Reply parsed_road(const CommandTable& table, std::string_view name, std::string_view args,
                  AppHandle& app) {
  // Parses the whole text first, fails with the parser's text when it is not JSON, and then
  // dispatches the value; the test uses it as the reference answer.
  auto parsed = json::parse(args);
  if (!parsed) return Reply::failure("invalid JSON arguments: " + parsed.error().text());
  return dispatch(table, name, Payload(std::move(*parsed)), app);
}

TEST_F(Fixture, TextRoadAnswersAsTheParsedRoad) {
  // deep_ok and deep_bad differ by one level of nesting inside an unread member, so the two roads
  // are compared on both sides of any depth limit; deep_arg puts the same nesting inside an
  // argument that is read.
  const std::string deep_ok = std::string(R"({"files":[],"rules":[],"x":)") +
                              std::string(126, '[') + std::string(126, ']') + "}";
  const std::string deep_bad = std::string(R"({"files":[],"rules":[],"x":)") +
                               std::string(127, '[') + std::string(127, ']') + "}";
  const std::string deep_arg =
      std::string(R"({"files":[],"rules":)") + std::string(127, '[') + std::string(127, ']') + "}";
  // The cases cover escapes inside keys, duplicate keys with either value last, trailing text,
  // truncated text, a trailing comma, bytes that are not UTF-8, empty text, and an unknown command
  // with broken text, so the two roads must agree on which check fails first.
  const std::pair<const char*, std::string> cases[] = {
      {"preview_rename", R"({"files":[["a","b"]],"rules":["x"]})"},
      {"preview_rename", R"( {"rules":["x"], "files":[["a\u0062","b"]]} )"},
      {"preview_rename", R"({"fil\u0065s":[],"rules":[]})"},
      {"preview_rename", R"({"files":[["a","b"]],"rules":["x"],"files":[]})"},
      {"preview_rename", R"({"files":5,"rules":[],"files":[["a","b"]]})"},
      {"preview_rename", R"({"files":[["a","b"]],"rules":[],"files":5})"},
      {"preview_rename", R"({"files":[["a","b","c"]],"rules":[]})"},
      {"preview_rename", R"({"files":[],"rules":[1]})"},
      {"preview_rename", R"({"files":[]})"},
      {"preview_rename", R"([[], []])"},
      {"preview_rename", R"({"files":[],"rules":[]} x)"},
      {"preview_rename", R"({"files":[],"rules":[])"},
      {"preview_rename", R"({"files":[],"rules":[],})"},
      {"preview_rename", "{\"files\":[[\"a\xff\",\"b\"]],\"rules\":[]}"},
      {"preview_rename", "{\"files\":[],\"rules\":[],\"x\":\"\xe4\xb8\"}"},
      {"preview_rename", deep_ok},
      {"preview_rename", deep_bad},
      {"preview_rename", deep_arg},
      {"items", R"({"items":[{"name":"a","limit":null},["b",7],{"limit":1,"name":"c","x":{}}]})"},
      {"items", R"({"items":[{"name":"a","name":"b"}]})"},
      {"items", R"({"items":[{"name":"a","limit":1,"limit":"x"}]})"},
      {"items", R"({"items":[{"limit":1}]})"},
      {"items", R"({"items":[["a",7,8]]})"},
      {"get_config", "null"},
      {"get_config", "[1]"},
      {"get_config", "{\"a\":1,\"a\":2}"},
      {"get_config", ""},
      {"no_such", "{}"},
      {"no_such", "{"},
  };
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(std::string(name) + " " + args);
    // Runs are counted around each road on its own, so the text road must run the body exactly as
    // often as the parsed road did.
    int before = runs;
    Reply want = parsed_road(table, name, args, app);
    int runs_want = runs - before;
    before = runs;
    Reply got = dispatch_text(table, name, args, app);
    EXPECT_EQ(got.ok, want.ok);
    EXPECT_EQ(got.json, want.json);
    EXPECT_EQ(runs - before, runs_want) << "the body runs once, or not at all";
  }
}

// Each kind adds its own prefix and Other adds none; an io error built from a code shows the
// system text and "(os error N)", while a custom message shows alone.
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
