// The image commands through tolvik-invoke: replies, argument errors, a batch of bad inputs
// that must leave every source exactly as it was, and the undo of outputs written in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

// Builds one request line from the command name, a space, the args as JSON, and the newline that
// ends a request.
std::string request(const char* command, const json::Value& args) {
  return std::string(command) + " " + json::dump(args) + "\n";
}

// Returns the payload of an "ok " reply. For any other line it records a failure and returns an
// empty Value, so the caller's later checks fail instead of dereferencing a failed parse.
json::Value ok_reply(const std::string& line) {
  EXPECT_TRUE(line.starts_with("ok ")) << line;
  return line.starts_with("ok ") ? *json::parse(line.substr(3)) : json::Value();
}

// A preview with no ops only reports sizes. The 2048-byte file gets original_size 2048, while the
// missing path gets an error and original_size 0. new_size stays null in both entries.
TEST(ImageCommands, PreviewListsSizes) {
  TempDir home, dir;
  auto file = dir.write("a.jpg", std::string(2048, 'x'));
  auto missing = (dir / "gone.png").string();
  auto r = invoke_lines(
      home.str(), request("preview_image_ops",
                          {{"files", {file.string(), missing}}, {"ops", json::Value::array()}}));
  ASSERT_EQ(r.lines.size(), 1u) << r.err;
  EXPECT_EQ(
      r.lines[0],
      "ok [{\"original_path\":\"" + file.string() +
          "\",\"new_path\":null,\"error\":null,\"original_size\":2048,\"new_size\":null},"
          "{\"original_path\":\"" +
          missing +
          "\",\"new_path\":null,\"error\":\"文件不存在\",\"original_size\":0,\"new_size\":null}]");
}

// Arguments are checked before any file is opened, which is why /x.jpg need not exist. An unknown
// op type lists every accepted variant, and a missing files key is reported by name.
TEST(ImageCommands, ArgumentsAreReadBeforeAnyFileIsTouched) {
  TempDir home;
  auto r = invoke_lines(home.str(),
                        "execute_image_ops {\"files\":[\"/x.jpg\"],\"ops\":[{\"type\":\"blur\"}]}\n"
                        "execute_image_ops {\"ops\":[]}\n");
  ASSERT_EQ(r.lines.size(), 2u) << r.err;
  EXPECT_EQ(
      r.lines[0],
      "err \"invalid args `ops` for command `execute_image_ops`: unknown variant `blur`, expected "
      "one of `resize`, `convert`, `compress`, `rotate`, `strip_exif`, `watermark`, "
      "`image_watermark`, `round_corner`, `border`, `crop`\"");
  EXPECT_EQ(r.lines[1],
            "err \"invalid args `files` for command `execute_image_ops`: command execute_image_ops "
            "missing required key files\"");
}

TEST(ImageCommands, BadInputsFailTheirItemsAndNoSourceChanges) {
  TempDir home, dir;
  using image::SampleFormat;
  image::fixtures::write_image(dir / "good.jpg", 64, 48);
  image::fixtures::write_image(dir / "grey16.png", 30, 20, 1, SampleFormat::U16);
  image::fixtures::write_image(dir / "rgba.png", 30, 20, 4);
  image::fixtures::write_image(dir / "one.bmp", 1, 1);
  image::fixtures::write_image(dir / "real.png", 8, 8);
  // fake.jpg holds PNG bytes under a jpg name, and it is expected among the decode failures.
  std::filesystem::copy(dir / "real.png", dir / "fake.jpg");
  std::string jpeg = read_file(dir / "good.jpg");
  // A third of a valid JPEG, so decoding starts but runs out of data.
  dir.write("cut.jpg", jpeg.substr(0, jpeg.size() / 3));
  dir.write("zero.png", "");
  dir.write("note.txt", "hello");

  std::vector<std::string> bad = {"fake.jpg", "cut.jpg", "zero.png", "note.txt", "missing.gif"};
  std::vector<std::string> good = {"good.jpg", "grey16.png", "rgba.png", "one.bmp"};
  std::map<std::string, std::string> before;
  json::Value files = json::Value::array();
  // The bad files come first in the list, so a failure there must not stop the good files after
  // them.
  for (const auto& n : bad) files.push_back((dir / n).string());
  for (const auto& n : good) files.push_back((dir / n).string());
  // Every file's bytes are recorded by name before the batch, to be compared afterwards.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    before[entry.path().filename().string()] = read_file(entry.path());
  }
  // The ops resize to 16 pixels wide, tile a text watermark, and convert to png.
  auto ops = *json::parse(R"([{"type":"resize","width":16,"keep_aspect":true},
      {"type":"watermark","text":"Tolvik 拓序客","font_size":12,"color":"#FFFFFF80","position":"tile"},
      {"type":"convert","format":"png","quality":null}])");
  auto r = invoke_lines(home.str(), request("execute_image_ops", {{"files", files}, {"ops", ops}}));
  ASSERT_EQ(r.lines.size(), 1u) << r.err;
  auto reply = ok_reply(r.lines[0]);
  // There is one result per input, whether it failed or not.
  ASSERT_EQ(reply.size(), bad.size() + good.size());
  std::map<std::string, json::Value> by_name;
  // Results are keyed by file name, so the checks do not depend on reply order.
  for (const auto& item : reply) {
    by_name[std::filesystem::path(item["original_path"].get<std::string>()).filename().string()] =
        item;
  }
  for (const auto& n : bad) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(by_name[n]["error"].is_string());
    // Each bad file's error carries the decode-failure prefix followed by that file's full path.
    EXPECT_TRUE(by_name[n]["error"].get<std::string>().starts_with("图片处理错误: 解码失败 " +
                                                                   (dir / n).string() + ": "))
        << by_name[n]["error"];
  }
  for (const auto& n : good) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(by_name[n]["error"].is_null()) << by_name[n]["error"];
  }
  // grey16.png and rgba.png are written back over themselves; every other file is untouched.
  for (const auto& [name, content] : before) {
    if (name == "grey16.png" || name == "rgba.png") continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(dir / name), content);
  }
  // good.jpg and one.bmp gain new .png files beside them, while their sources stay as they were.
  EXPECT_TRUE(std::filesystem::exists(dir / "good.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "one.png"));
}

// An in-place resize once lost every original: "撤销" said it succeeded and the photos stayed
// small. The originals now wait in the trash, and the undo's reply says what it put back.
TEST(ImageCommands, AnInPlaceBatchIsUndoneWithEveryOriginalBack) {
  TempDir home, dir;
  image::fixtures::write_image(dir / "a.png", 64, 48);
  image::fixtures::write_image(dir / "b.jpg", 64, 48);
  image::fixtures::write_image(dir / "locked.png", 64, 48);
  ::chmod((dir / "locked.png").c_str(), 0444);
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    before[entry.path().string()] = read_file(entry.path());
  }
  const std::string a = (dir / "a.png").string(), b = (dir / "b.jpg").string();
  const std::string locked = (dir / "locked.png").string();
  auto ops = *json::parse(R"([{"type":"resize","width":16,"height":null,"keep_aspect":true}])");

  // A single session keeps the batch's undo record available for the later list_undo and
  // undo_operation calls.
  InvokeSession session(InvokeSession::options_for(home.str()));
  auto batch = ok_reply(
      session.call(request("execute_image_ops", {{"files", {a, b, locked}}, {"ops", ops}})));
  ASSERT_EQ(batch.size(), 3u);
  std::map<std::string, json::Value> errors;
  for (const auto& item : batch) errors[item["original_path"].get<std::string>()] = item["error"];
  EXPECT_TRUE(errors[a].is_null() && errors[b].is_null()) << batch;
  EXPECT_EQ(errors[locked], "图片处理错误: 保存失败: 文件是只读的");
  EXPECT_EQ(read_file(locked), before[locked]);

  auto history = ok_reply(session.call("list_undo {}\n"));
  ASSERT_EQ(history.size(), 1u);
  // The description counts only the two files that were written, not the locked one.
  EXPECT_EQ(history[0]["description"], "图片处理 2 个文件");
  auto outcome = ok_reply(session.call(request("undo_operation", {{"id", history[0]["id"]}})));
  for (const auto& [path, content] : before) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_file(path), content);
  }
  // The trash follows the freedesktop layout under the test's HOME.
  const std::string trash = home.str() + "/.local/share/Trash/files/";
  EXPECT_EQ(outcome["failed"], json::Value::array());
  // There are two restore entries each for a and b: the resized output leaves its path (to null),
  // and the original comes back from the trash to that path.
  ASSERT_EQ(outcome["restored"].size(), 4u) << outcome;
  for (const auto& path : {a, b}) {
    std::string name = std::filesystem::path(path).filename().string();
    EXPECT_NE(std::find(outcome["restored"].begin(), outcome["restored"].end(),
                        json::Value{{"from", path}, {"to", nullptr}}),
              outcome["restored"].end())
        << outcome;
    EXPECT_NE(std::find(outcome["restored"].begin(), outcome["restored"].end(),
                        json::Value{{"from", trash + name}, {"to", path}}),
              outcome["restored"].end())
        << outcome;
    // The small output waits in the trash now, under a name of its own.
    auto output = image::decode(trash + std::filesystem::path(name).stem().string() + ".2" +
                                std::filesystem::path(name).extension().string());
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->width, 16u);
  }
  // Repeating the undo with the same id finds no record, because the first undo consumed it.
  EXPECT_EQ(session.call(request("undo_operation", {{"id", history[0]["id"]}})),
            "err \"未找到该操作记录\"");
}

}  // namespace
}  // namespace tolvik::testing
