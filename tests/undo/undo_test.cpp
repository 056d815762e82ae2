// The undo history: the record limit, listings, and reversals on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "undo/undo.hpp"

namespace tolvik::undo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      out[fs::relative(e.path(), dir.path()).string()] = read_file(e.path());
    }
  }
  return out;
}

struct History : ::testing::Test {
  commands::State<UndoState> state{UndoState{}};
  TempDir dir;

  std::string p(const char* name) const { return (dir / name).string(); }
  // An image record knows its outputs as they stand now, as the batch knows what it wrote.
  std::string push(const char* operation, std::vector<UndoItem> items) {
    WrittenFiles written;
    for (const auto& item : items) {
      if (auto stamp = platform::file_stamp(item.new_path)) written[item.new_path] = *stamp;
    }
    return push_undo(state, operation, make_data(operation, items), std::move(written));
  }
};

TEST_F(History, KeepsTheLatestFiftyNewestFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 51; ++i) ids.push_back(push("rename", {}));
  auto list = list_undo(state);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().id, ids.back());
  EXPECT_EQ(list.back().id, ids[1]);
  EXPECT_FALSE(undo_operation(state, ids[0]));
  EXPECT_TRUE(undo_operation(state, ids[1]));
  EXPECT_FALSE(undo_operation(state, ids[1]));
  EXPECT_EQ(list_undo(state).size(), 49u);
}

TEST_F(History, SummariesCountItemsAndDescribeTheOperation) {
  push("rename", {{"a", "b"}, {"c", "d"}, {"e", "f"}});
  push("file_move", {{"a", "b"}});
  push("image_process", {});
  auto list = list_undo(state);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].description, "图片处理 0 个文件");
  EXPECT_EQ(list[1].description, "文件移动 1 个文件");
  EXPECT_EQ(list[2].description, "重命名 3 个文件");
  EXPECT_EQ(list[2].file_count, 3u);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(list[0].id, uuid)) << list[0].id;
  EXPECT_TRUE(std::regex_match(list[0].timestamp, stamp)) << list[0].timestamp;
  EXPECT_NE(list[0].id, list[1].id);
  EXPECT_EQ(json::to_compact(list[1]).substr(0, 7), R"({"id":")");
}

TEST_F(History, UndoesAShiftAndASwapCompletely) {
  // After a shift f1→f2, f2→f3 and a swap x⇄y.
  dir.write("f2", "1");
  dir.write("f3", "2");
  dir.write("x", "Y");
  dir.write("y", "X");
  auto id =
      push("rename", {{p("f1"), p("f2")}, {p("f2"), p("f3")}, {p("x"), p("y")}, {p("y"), p("x")}});
  ASSERT_TRUE(undo_operation(state, id));
  EXPECT_EQ(snapshot(dir),
            (std::map<std::string, std::string>{{"f1", "1"}, {"f2", "2"}, {"x", "X"}, {"y", "Y"}}));
}

TEST_F(History, AnOutsideFileAtAnOldPathBlocksThatItemAndThoseWaitingForIt) {
  // f1→f2, f2→f3, then an outside file took f1; and an unrelated item that can go back.
  dir.write("f1", "outside");
  dir.write("f2", "1");
  dir.write("f3", "2");
  dir.write("b", "A");
  auto id = push("file_move", {{p("f1"), p("f2")}, {p("f2"), p("f3")}, {p("a"), p("b")}});
  ASSERT_TRUE(undo_operation(state, id));
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{
                               {"f1", "outside"}, {"f2", "1"}, {"f3", "2"}, {"a", "A"}}));
  EXPECT_TRUE(list_undo(state).empty());
}

// A file stepped aside for another once stayed under its temporary name when its own way back
// failed, while the other file took its place.
TEST_F(History, AFileWhoseWayBackFailsEndsWhereTheBatchPutIt) {
  // Two "f.txt" moved by date: the second took the first's old place, and the second's old
  // folder is gone since.
  dir.write("a/f.txt", "second");
  dir.write("dates/2024/f.txt", "first");
  fs::create_directories(dir / "b");
  for (const char* operation : {"file_move", "rename"}) {
    SCOPED_TRACE(operation);
    auto id =
        push(operation, {{p("a/f.txt"), p("dates/2024/f.txt")}, {p("b/f.txt"), p("a/f.txt")}});
    fs::remove(dir / "b");
    ASSERT_TRUE(undo_operation(state, id));
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"a/f.txt", "second"},
                                                                 {"dates/2024/f.txt", "first"}}));
  }
}

TEST_F(History, SkipsGoneFilesAndEmptyOrEqualPaths) {
  dir.write("same", "S");
  dir.write("moved", "M");
  auto id = push("rename", {{p("gone_before"), p("gone")},
                            {"", p("moved")},
                            {p("same"), p("same")},
                            {p("back"), p("moved")}});
  ASSERT_TRUE(undo_operation(state, id));
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"same", "S"}, {"back", "M"}}));
}

TEST_F(History, ImageUndoDeletesOnlyTheListedOutputs) {
  dir.write("src.png", "source");
  dir.write("out.jpg", "output");
  auto id = push("image_process", {{p("src.png"), p("out.jpg")}, {p("src.png"), p("missing")}});
  ASSERT_TRUE(undo_operation(state, id));
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"src.png", "source"}}));
}

}  // namespace
}  // namespace tolvik::undo
