// Folder watchers through tolvik-invoke: events arrive as lines while standard input is open,
// and a watcher runs its recipe on each file that arrives, leaving undo records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/invoke.hpp"
#include "support/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

// Prefixes of the event lines the session writes for each file a watcher sees and for each file it
// has handled.
constexpr std::string_view kCreated = "event scheduler-file-created ";
constexpr std::string_view kProcessed = "event scheduler-file-processed ";

// Exact text of a created event, with keys in the order directory, path, recipe; values are pasted
// in unescaped.
std::string event_line(const std::string& dir, const std::string& path, const std::string& recipe) {
  return "event scheduler-file-created {\"directory\":\"" + dir + "\",\"path\":\"" + path +
         "\",\"recipe\":\"" + recipe + "\"}";
}

// The next line that starts with `prefix`, without it; other lines are passed over.
std::optional<std::string> next_with(InvokeSession& s, std::string_view prefix) {
  while (auto line = s.next_line()) {
    if (line->starts_with(prefix)) return line->substr(prefix.size());
  }
  return std::nullopt;
}

// A missing event counts as a test failure and yields an empty Value, so the comparison that
// follows fails instead of crashing. The payload is taken to be valid JSON.
json::Value next_processed(InvokeSession& s) {
  auto payload = next_with(s, kProcessed);
  EXPECT_TRUE(payload.has_value());
  return payload ? *json::parse(*payload) : json::Value();
}

// The payload expected for a file handled without error: error is null and result is the file's
// final path.
json::Value processed(const std::string& dir, const std::string& path, const std::string& recipe,
                      const std::string& result) {
  return {{"directory", dir},
          {"error", nullptr},
          {"path", path},
          {"recipe", recipe},
          {"result", result}};
}

std::string save_recipe(const std::string& name, json::Value rules, json::Value image_ops,
                        json::Value file_ops) {
  // The id and the name are both set to name, and both timestamps are empty.
  json::Value recipe{{"id", name},
                     {"name", name},
                     {"rules", std::move(rules)},
                     {"image_ops", std::move(image_ops)},
                     {"file_ops", std::move(file_ops)},
                     {"created_at", ""},
                     {"updated_at", ""}};
  return "save_recipe " + json::dump(json::Value{{"recipe", recipe}});
}

json::Value prefix_rule(const std::string& prefix) {
  // One enabled insert rule that puts prefix at position 0 of the name.
  return json::Value::array(
      {{{"type", "insert"}, {"params", {{"text", prefix}, {"position", 0}}}, {"enabled", true}}});
}

std::string start(InvokeSession& s, const std::string& dir, const std::string& recipe) {
  auto started = s.request("start_watcher " +
                           json::dump(json::Value{{"directory", dir}, {"recipeName", recipe}}));
  EXPECT_TRUE(started && started->starts_with("ok \"")) << started.value_or("(none)");
  // The reply is ok " followed by the id, so the id is the 36 characters from offset 4. A reply
  // shorter than 40 characters gives an empty id.
  return started && started->size() >= 40 ? started->substr(4, 36) : "";
}

TEST(WatchThroughInvoke, RelativeFolderReportsAbsolutePathsUntilStopped) {
  TempDir home;
  fs::create_directory(home / "in");
  auto options = InvokeSession::options_for(home.str());
  // With the working folder set to home, the relative "in" names home/in.
  options.cwd = home.str();
  InvokeSession s(options);

  EXPECT_EQ(s.request("list_watchers"), "ok []");
  std::string id = start(s, "in", "配方");
  // The listed directory keeps the relative text it was started with.
  EXPECT_EQ(
      s.request("list_watchers"),
      "ok [{\"id\":\"" + id + "\",\"directory\":\"in\",\"recipe_name\":\"配方\",\"active\":true}]");

  home.write("in/a.txt", "x");
  // The event reports the path as absolute, though the folder was given as relative.
  EXPECT_EQ(s.next_line(), event_line("in", (home / "in" / "a.txt").string(), "配方"));
  // No recipe of that name: the file is reported and left as it is.
  EXPECT_EQ(next_processed(s), (json::Value{{"directory", "in"},
                                            {"error", "配方不存在: 配方"},
                                            {"path", (home / "in" / "a.txt").string()},
                                            {"recipe", "配方"},
                                            {"result", nullptr}}));

  // Stopping answers null and removes the watcher from the list.
  EXPECT_EQ(s.request(R"(stop_watcher {"id":")" + id + "\"}"), "ok null");
  EXPECT_EQ(s.request("list_watchers"), "ok []");
  // Written after the stop, so no event may follow for it.
  home.write("in/b.txt", "x");
  // finish ends the session and returns what output remains. Nothing may remain, so b.txt raised
  // no event.
  auto rest = s.finish();
  EXPECT_EQ(rest.exit_code, 0) << rest.err;
  EXPECT_TRUE(rest.lines.empty()) << rest.out;
  EXPECT_TRUE(s.skipped_events.empty());
  // The file whose recipe does not exist keeps its content.
  EXPECT_EQ(read_file(home / "in" / "a.txt"), "x");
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
  // A missing folder and a regular file are refused with their OS errors, 2 and 20. The request
  // without recipeName is refused by the dispatcher. None was started, so the list is empty.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "err \"文件操作错误: 无法监视目录 " + (home / "missing").string() +
                             ": No such file or directory (os error 2)\"",
                         "err \"文件操作错误: 无法监视目录 " + (home / "file").string() +
                             ": Not a directory (os error 20)\"",
                         "err \"invalid args `recipeName` for command `start_watcher`: command "
                         "start_watcher missing required key recipeName\"",
                         "ok []"}));
}

TEST(WatchThroughInvoke, APhotoGetsItsRecipeAndEachStepUndoesThroughTheHistory) {
  TempDir home, elsewhere;
  fs::create_directory(home / "in");
  const std::string dir = (home / "in").string();
  InvokeSession s(InvokeSession::options_for(home.str()));
  ASSERT_EQ(
      s.request(save_recipe(
          "照片整理", prefix_rule("pre_"),
          json::Value::array({{{"type", "convert"}, {"params", {{"format", "png"}}}}}),
          json::Value::array({{{"type", "classify_move"},
                               {"params", {{"by", "type"}, {"destination", dir + "/sorted"}}}}}))),
      "ok null");
  start(s, dir, "照片整理");
  // The image is made outside the watched folder first, so elsewhere keeps a copy to compare with
  // once every step is undone.
  image::fixtures::write_image(elsewhere / "a.jpg", 16, 12);
  fs::copy_file(elsewhere / "a.jpg", home / "in" / "a.jpg");
  // The result path shows all three steps: the pre_ prefix, the png format and the images
  // subfolder.
  EXPECT_EQ(next_processed(s),
            processed(dir, dir + "/a.jpg", "照片整理", dir + "/sorted/images/pre_a.png"));
  // The renamed original stays in the watched folder beside the converted copy.
  EXPECT_TRUE(fs::is_regular_file(home / "in" / "pre_a.jpg"));

  // substr(3) drops "ok " before parsing.
  auto history = json::parse(s.call("list_undo").substr(3));
  ASSERT_TRUE(history && history->is_array() && history->size() == 3u) << s.call("list_undo");
  std::vector<std::string> kinds;
  // Records are undone in list order, and each undo must report no failed entries.
  for (const auto& r : *history) {
    kinds.push_back(r["operation"].get<std::string>());
    auto undone = s.call("undo_operation " + json::dump(json::Value{{"id", r["id"]}}));
    ASSERT_TRUE(undone.starts_with("ok ")) << undone;
    EXPECT_EQ((*json::parse(undone.substr(3)))["failed"], json::Value::array()) << undone;
  }
  // The list order is file_move, image_process, rename, the reverse of the order the recipe
  // applies them.
  EXPECT_EQ(kinds, (std::vector<std::string>{"file_move", "image_process", "rename"}));
  // After all three undos, the watched folder matches the folder holding only the original image,
  // and the history is empty.
  EXPECT_EQ(snapshot(home / "in"), snapshot(elsewhere));
  EXPECT_EQ(s.call("list_undo"), "ok []");
}

TEST(WatchThroughInvoke, ADownloadAndABurstOfFilesAreEachProcessedOnceInOrder) {
  TempDir home;
  fs::create_directory(home / "in");
  const std::string dir = (home / "in").string();
  InvokeSession s(InvokeSession::options_for(home.str()));
  ASSERT_EQ(
      s.request(save_recipe("p", prefix_rule("done_"), json::Value::array(), json::Value::array())),
      "ok null");
  start(s, dir, "p");

  // The .part file is not handled while it has that name, so the first event handled is for
  // first.txt. movie.mp4 is handled only after the rename gives it its final name.
  home.write("in/movie.mp4.part", "x");
  home.write("in/first.txt", "x");
  EXPECT_EQ(next_processed(s), processed(dir, dir + "/first.txt", "p", dir + "/done_first.txt"));
  fs::rename(home / "in" / "movie.mp4.part", home / "in" / "movie.mp4");
  EXPECT_EQ(next_processed(s), processed(dir, dir + "/movie.mp4", "p", dir + "/done_movie.mp4"));

  constexpr int kFiles = 1000;
  std::vector<std::string> order;
  for (int i = 0; i < kFiles; ++i) {
    // 7919 shares no factor with 1000, so (i * 7919) % 1000 visits each of 0..999 once; for
    // example, i = 1 gives f919 and i = 2 gives f838. The names are unique and are created out of
    // numeric order.
    order.push_back("f" + std::to_string((i * 7919) % kFiles));
    home.write("in/" + order.back(), "x");
  }
  // Each file must be handled in the order it was created; ASSERT stops at the first mismatch.
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_EQ(next_processed(s),
              processed(dir, dir + "/" + order[i], "p", dir + "/done_" + order[i]))
        << i;
  }
  auto rest = s.finish();
  EXPECT_EQ(rest.exit_code, 0) << rest.err;
  // No processed event may remain, so no file was handled twice.
  for (const auto& line : rest.lines) EXPECT_FALSE(line.starts_with(kProcessed)) << line;
}

TEST(WatchThroughInvoke, TwoWatchersAndABurstOfFiles) {
  TempDir home;
  fs::create_directory(home / "in");
  const std::string dir = (home / "in").string();
  InvokeSession s(InvokeSession::options_for(home.str()));
  // Two watchers on the same folder, with recipes that were never saved; only the created events
  // are counted here.
  for (const char* recipe : {"one", "two"}) start(s, dir, recipe);
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) home.write("in/f" + std::to_string(i), "");
  // Each file is announced to both, in start order.
  for (int i = 0; i < 2 * kFiles; ++i) {
    // next_with passes over other lines, such as processed events.
    auto payload = next_with(s, kCreated);
    ASSERT_TRUE(payload) << "after " << i << " events";
    // Even-numbered events name recipe one and odd ones recipe two.
    EXPECT_TRUE(payload->ends_with(i % 2 == 0 ? "\"recipe\":\"one\"}" : "\"recipe\":\"two\"}"))
        << *payload;
  }
  auto rest = s.finish();
  // No created event may remain after the 2000 read above.
  for (const auto& line : rest.lines) EXPECT_FALSE(line.starts_with(kCreated)) << line;
}

}  // namespace
}  // namespace tolvik::testing
