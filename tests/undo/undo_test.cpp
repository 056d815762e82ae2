// The undo history: the record limit, listings, and reversals on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "json/json.hpp"
#include "support/snapshot.hpp"
#include "support/temp_dir.hpp"
#include "undo/undo.hpp"

namespace tolvik::undo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::snapshot;
using testing::TempDir;

// Each test gets an empty history and its own temporary folder; the history is reached through
// state.lock().
struct History : ::testing::Test {
  commands::State<UndoState> state{UndoState{}};
  TempDir dir;

  // An absolute path inside the test's temporary folder, as a batch would record it.
  std::string p(const char* name) const { return (dir / name).string(); }
  // An image record knows its outputs as they stand now, as the batch knows what it wrote.
  std::string push(UndoOperation operation, std::vector<UndoItem> items) {
    if (operation == UndoOperation::ImageProcess) {
      for (auto& item : items) item.written = platform::file_stamp(item.new_path);
    }
    return push_undo(state, operation, std::move(items));
  }
};

// 51 records against a limit of 50 drop only the first. The listing is newest first, so its front
// is ids[50] and its back is ids[1]. An undo removes its record, so a second undo of ids[1] fails
// and 49 remain.
TEST_F(History, KeepsTheLatestFiftyNewestFirst) {
  std::vector<std::string> ids;
  for (int i = 0; i < 51; ++i) ids.push_back(push(UndoOperation::Rename, {}));
  auto list = list_undo(state);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().id, ids.back());
  EXPECT_EQ(list.back().id, ids[1]);
  EXPECT_FALSE(undo_operation(state, ids[0]));
  EXPECT_TRUE(undo_operation(state, ids[1]));
  EXPECT_FALSE(undo_operation(state, ids[1]));
  EXPECT_EQ(list_undo(state).size(), 49u);
}

// Listed newest first, so [0] is the image record. Each description counts that record's items,
// even when there are none.
TEST_F(History, SummariesCountItemsAndDescribeTheOperation) {
  push(UndoOperation::Rename, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
  push(UndoOperation::FileMove, {{"a", "b"}});
  push(UndoOperation::ImageProcess, {});
  auto list = list_undo(state);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].description, "图片处理 0 个文件");
  EXPECT_EQ(list[1].description, "文件移动 1 个文件");
  EXPECT_EQ(list[2].description, "重命名 3 个文件");
  EXPECT_EQ(list[2].file_count, 3u);
  // A version-4 UUID: a 4 starts the third group and one of 8, 9, a or b starts the fourth.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(list[0].id, uuid)) << list[0].id;
  EXPECT_TRUE(std::regex_match(list[0].timestamp, stamp)) << list[0].timestamp;
  EXPECT_NE(list[0].id, list[1].id);
  // The id is the first member of a listed entry.
  EXPECT_EQ(json::to_compact(list[1]).substr(0, 7), R"({"id":")");
}

// The record's data as the history has always held it: member names, order and escapes.
TEST_F(History, DataIsWrittenAndReadThroughTheItemDescription) {
  struct Case {
    UndoOperation operation;
    const char* text;
  };
  const Case cases[] = {
      {UndoOperation::Rename,
       R"({"renames":[{"new_path":"/d/b \"2\".txt","original_path":"/d/a\\1\u001f.txt"},)"
       R"({"new_path":"/d/新","original_path":"/d/旧"}]})"},
      {UndoOperation::ImageProcess,
       R"({"processed":[{"new_path":"/o.png","original_path":"/i.jpg"}]})"},
      {UndoOperation::FileMove, R"({"moves":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(operation_name(c.operation));
    auto stored = json::parse(c.text);
    ASSERT_TRUE(stored);
    auto items =
        json::from_value<std::vector<UndoItem>>((*stored)[std::string(data_key(c.operation))]);
    ASSERT_TRUE(items);
    push(c.operation, *items);
    // records keeps push order, oldest first, so back() is the record just pushed.
    const auto& record = state.lock()->records.back();
    EXPECT_EQ(json::dump(record.data()), c.text);
    EXPECT_EQ(record.items.size(), items->size());
  }
  // records[0] is the rename case, and its second item's path came through parsing unchanged.
  EXPECT_EQ(state.lock()->records[0].items[1].original_path, "/d/旧");
}

// The chain needs order, f2 back to f1 before f3 back to f2, and the swap needs a step aside,
// since each of x and y must return to a path the other still holds.
TEST_F(History, UndoesAShiftAndASwapCompletely) {
  // After a shift f1→f2, f2→f3 and a swap x⇄y.
  dir.write("f2", "1");
  dir.write("f3", "2");
  dir.write("x", "Y");
  dir.write("y", "X");
  auto id = push(UndoOperation::Rename,
                 {{p("f1"), p("f2")}, {p("f2"), p("f3")}, {p("x"), p("y")}, {p("y"), p("x")}});
  ASSERT_TRUE(undo_operation(state, id));
  EXPECT_EQ(snapshot(dir),
            (std::map<std::string, std::string>{{"f1", "1"}, {"f2", "2"}, {"x", "X"}, {"y", "Y"}}));
}

// f1 is taken, so f2 cannot return there and stays put. f3 cannot return to f2 because f2 is still
// occupied. Only b goes back to a.
TEST_F(History, AnOutsideFileAtAnOldPathBlocksThatItemAndThoseWaitingForIt) {
  // f1→f2, f2→f3, then an outside file took f1; and an unrelated item that can go back.
  dir.write("f1", "outside");
  dir.write("f2", "1");
  dir.write("f3", "2");
  dir.write("b", "A");
  auto id =
      push(UndoOperation::FileMove, {{p("f1"), p("f2")}, {p("f2"), p("f3")}, {p("a"), p("b")}});
  auto outcome = undo_operation(state, id);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{
                               {"f1", "outside"}, {"f2", "1"}, {"f3", "2"}, {"a", "A"}}));
  // The record is dropped even though part of it failed.
  EXPECT_TRUE(list_undo(state).empty());
  // Each failure is reported by the item's original path; a restored step gives its from and to.
  EXPECT_EQ(json::to_compact(*outcome),
            fmt::format(R"({{"failed":[{{"error":"原位置已有其他文件","path":"{0}/f1"}},)"
                        R"({{"error":"原位置已有其他文件","path":"{0}/f2"}}],)"
                        R"("restored":[{{"from":"{0}/b","to":"{0}/a"}}]}})",
                        dir.str()));
}

// A file stepped aside for another once stayed under its temporary name when its own way back
// failed, while the other file took its place.
TEST_F(History, AFileWhoseWayBackFailsEndsWhereTheBatchPutIt) {
  // Two "f.txt" moved by date: the second took the first's old place, and the second's old
  // folder is gone since.
  dir.write("a/f.txt", "second");
  dir.write("dates/2024/f.txt", "first");
  fs::create_directories(dir / "b");
  // A run leaves the tree as it found it, so the second kind of operation starts from the same
  // files.
  for (auto operation : {UndoOperation::FileMove, UndoOperation::Rename}) {
    SCOPED_TRACE(operation_name(operation));
    auto id =
        push(operation, {{p("a/f.txt"), p("dates/2024/f.txt")}, {p("b/f.txt"), p("a/f.txt")}});
    // b is removed only after the push, so the record still names b/f.txt while its folder is
    // gone.
    fs::remove(dir / "b");
    ASSERT_TRUE(undo_operation(state, id));
    EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"a/f.txt", "second"},
                                                                 {"dates/2024/f.txt", "first"}}));
  }
}

// The item with an empty original path and the one whose paths are equal are skipped without being
// reported, so only the deleted file counts as a failure. The last item still moves "moved" back
// to "back".
TEST_F(History, SkipsGoneFilesAndEmptyOrEqualPaths) {
  dir.write("same", "S");
  dir.write("moved", "M");
  dir.write("gone", "G");
  auto id = push(UndoOperation::Rename, {{p("gone_before"), p("gone")},
                                         {"", p("moved")},
                                         {p("same"), p("same")},
                                         {p("back"), p("moved")}});
  // Deleted after the push, so the record names a file that no longer exists.
  fs::remove(dir / "gone");
  auto outcome = undo_operation(state, id);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"same", "S"}, {"back", "M"}}));
  ASSERT_EQ(outcome->failed.size(), 1u);
  EXPECT_EQ(outcome->failed[0].path, p("gone_before"));
  EXPECT_EQ(outcome->failed[0].error, "找不到批处理移动的文件 " + p("gone"));
}

// Undo moved back whatever stood at the moved-to path: a file put there since (recipes.json,
// say) went to the old path (~/.bashrc, say).
TEST_F(History, AStepWhoseFileIsNoLongerTheOneTheBatchMovedIsSkipped) {
  // After the push, the batch's dest/a.txt is set aside and a new file takes its name. Undo must
  // leave the new file where it is and still restore b.
  for (auto operation : {UndoOperation::FileMove, UndoOperation::Rename}) {
    SCOPED_TRACE(operation_name(operation));
    dir.write("dest/a.txt", "moved by the batch");
    dir.write("dest/b.txt", "also moved");
    auto id = push(operation, {{p("a.txt"), p("dest/a.txt")}, {p("b.txt"), p("dest/b.txt")}});
    fs::rename(dir / "dest/a.txt", dir / "kept aside");
    dir.write("dest/a.txt", "an intruder");
    auto outcome = undo_operation(state, id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(snapshot(dir),
              (std::map<std::string, std::string>{{"dest/a.txt", "an intruder"},
                                                  {"kept aside", "moved by the batch"},
                                                  {"b.txt", "also moved"}}));
    ASSERT_EQ(outcome->failed.size(), 1u);
    EXPECT_EQ(outcome->failed[0].path, p("a.txt"));
    EXPECT_EQ(outcome->failed[0].error, "已不是批处理移动的那个文件");
    ASSERT_EQ(outcome->restored.size(), 1u);
    EXPECT_EQ(outcome->restored[0].from, p("dest/b.txt"));
    EXPECT_EQ(outcome->restored[0].to, p("b.txt"));
    // Cleared so that the next operation kind starts from the same tree.
    fs::remove_all(dir / "dest");
    fs::remove(dir / "kept aside");
    fs::remove(dir / "b.txt");
  }
}

// Image outputs have no earlier place, so undo deletes each listed output and leaves the sources
// alone.
TEST_F(History, ImageUndoDeletesOnlyTheListedOutputs) {
  dir.write("src.png", "source");
  dir.write("out.jpg", "output");
  auto id = push(UndoOperation::ImageProcess,
                 {{p("src.png"), p("out.jpg")}, {p("src.png"), p("missing")}});
  auto outcome = undo_operation(state, id);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{{"src.png", "source"}}));
  // A restored deletion has a null destination. The missing output is neither restored nor
  // reported as failed.
  EXPECT_EQ(json::to_compact(*outcome),
            R"({"failed":[],"restored":[{"from":")" + p("out.jpg") + R"(","to":null}]})");
}

}  // namespace
}  // namespace tolvik::undo
