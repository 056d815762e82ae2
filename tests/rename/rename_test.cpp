// Rename preview and execution on real files in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "platform/fs.hpp"
#include "rename/rename.hpp"
#include "support/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::rename {
namespace {

using rules::Rule;
using testing::snapshot;
using testing::TempDir;
namespace fs = std::filesystem;

// Builds a Replace rule, either literal or regex.
Rule replace(std::string find, std::string with, bool regex = false) {
  return rules::Replace{std::move(find), std::move(with), regex, false};
}

TEST(RenamePreview, CountsConflictsAcrossFoldersAndReportsErrorsInOrder) {
  commands::PairList files{{"/a/x.txt", "x.txt"},
                           {"/b/y.txt", "y.txt"},
                           {"/c/z.txt", "z.txt"},
                           {"/d/q.txt", "q.txt"},
                           {"/e/bad", "bad"}};
  // The Regex rule keeps the stem's first character, so x, y and z all become "same.txt" across
  // three folders. The first holder is not flagged, the later two are, and the count is 1 for the
  // one shared name. "q" becomes "a?", which has an illegal character. Its list error names the
  // new name, and "bad" becomes "b".
  auto p = build_rename_preview(
      files, {rules::Regex{"^(.)", 0}, replace("[xyz]", "same", true), replace("q", "a?")});
  ASSERT_EQ(p.items.size(), 5u);
  EXPECT_EQ(
      json::to_compact(p),
      R"({"items":[)"
      R"({"original_name":"x.txt","new_name":"same.txt","path":"/a/x.txt","conflict":false,"error":null},)"
      R"({"original_name":"y.txt","new_name":"same.txt","path":"/b/y.txt","conflict":true,"error":null},)"
      R"({"original_name":"z.txt","new_name":"same.txt","path":"/c/z.txt","conflict":true,"error":null},)"
      R"({"original_name":"q.txt","new_name":"a?.txt","path":"/d/q.txt","conflict":false,"error":"文件名包含非法字符"},)"
      R"({"original_name":"bad","new_name":"b","path":"/e/bad","conflict":false,"error":null}],)"
      R"("conflicts":1,"errors":["a?.txt: 目标名包含非法字符"]})");
  // A regex with no match leaves the name as it was, and the error is keyed by the original name.
  auto failing = build_rename_preview({{"a", "a"}}, {rules::Regex{"x", 0}});
  EXPECT_EQ(failing.items[0].new_name, "a");
  EXPECT_EQ(failing.errors, std::vector<std::string>{"a: 正则未匹配"});
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RenamePreview, PathLimitCountsCodePointsOfTheTarget) {
  struct Case {
    std::string path;
    std::string name;
    const char* error;
  };
  const std::string ascii = "/" + std::string(249, 'd');  // 250 code points
  const std::string han = "/" + repeat("中", 149);        // 150 code points, 448 bytes
  const Case cases[] = {
      {ascii + "/old", "123456789", ""},  // 250 + 1 + 9 = 260
      {ascii + "/old", "1234567890", "路径超长（>260字符）"},
      {han + "/old", repeat("名", 109), ""},  // 150 + 1 + 109 = 260
      {han + "/old", repeat("名", 110), "路径超长（>260字符）"},
      {"/tmp/old", repeat("文", 100), ""},
      {"old", std::string(260, 'n'), ""},  // a bare name: the target is the name alone
      {"old", std::string(261, 'n'), "路径超长（>260字符）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    // ".*" keeps the whole stem "old", and the replace then makes the new name exactly c.name.
    auto p =
        build_rename_preview({{c.path, "old"}}, {rules::Regex{".*", 0}, replace("old", c.name)});
    EXPECT_EQ(p.items[0].error.value_or(""), c.error);
    // A list error appears only when the item has one, and it is keyed by the original name.
    EXPECT_EQ(p.errors.size(), *c.error ? 1u : 0u);
    if (*c.error) {
      EXPECT_EQ(p.errors[0], "old: 目标路径超长");
    }
  }
}

TEST(RenamePreview, ReplyWrittenFromTheChainIsTheRecordsJson) {
  const std::string long_dir = "/" + std::string(250, 'd');
  commands::PairList files{
      {"/a/x.txt", "x.txt"},           {"/b/x.txt", "x.txt"}, {"/c/x.txt", "x.txt"},
      {"/d/q\"t.txt", "q\"t.txt"},     {"/e/bad", "bad"},     {long_dir + "/y.txt", "y.txt"},
      {"/f/路径\n.txt", "路径\n.txt"}, {"rel.txt", "rel.txt"}};
  const std::vector<std::vector<Rule>> chains = {
      {},
      {replace("x", "same")},
      {replace("t", "?")},
      {rules::Regex{"(q)", 1}, rules::ExtCase{"upper"}},
      {replace("(", "", true)},
      {rules::Number{1, 1, 3, "-", ""}},
  };
  for (std::size_t k = 0; k < chains.size(); ++k) {
    SCOPED_TRACE(k);
    // The reply text built directly must equal the compact JSON of the built preview byte for
    // byte. This covers quotes, a newline, Chinese text, a long folder and a bare relative name,
    // across six rule chains.
    EXPECT_EQ(preview_reply(files, chains[k]).text,
              json::to_compact(build_rename_preview(files, chains[k])));
  }
}

TEST(RenamePreview, FolderOfAPath) {
  EXPECT_EQ(folder_of("/a/b.txt"), "/a");
  EXPECT_EQ(folder_of("b.txt"), "");
  // A file at the root has "/" as its folder, and "/" itself gives ".". A bare name has an empty
  // folder.
  EXPECT_EQ(folder_of("/b.txt"), "/");
  EXPECT_EQ(folder_of("/"), ".");
  EXPECT_EQ(temporary_name(3, "photo.jpg"), "__tolvik_tmp_3__photo.jpg");
}

struct Execute : ::testing::Test {
  TempDir dir;
  // The undo state shared by every batch. records() counts what has been pushed to it.
  commands::State<undo::UndoState> undo{undo::UndoState{}};

  // Each pair is a full path under dir and the bare name.
  commands::PairList files(std::initializer_list<const char*> names) const {
    commands::PairList out;
    for (const char* n : names) out.emplace_back((dir / n).string(), n);
    return out;
  }
  std::size_t records() { return undo.lock()->records.size(); }
};

// A name above about 239 bytes could not be renamed at all: its temporary name passed the file
// system's 255-byte limit for one component. Undo's step-aside names had the same limit.
TEST_F(Execute, LongNamesSwapAndSwapBack) {
  const struct {
    std::string a, b;
  } cases[] = {
      {repeat("甲", 83), repeat("乙", 83)},  // 253 bytes with ".txt"
      {repeat("😀", 62), repeat("😁", 62)},    // 252 bytes, cut inside a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    TempDir d;
    const std::string na = c.a + ".txt", nb = c.b + ".txt";
    d.write(na, "A");
    d.write(nb, "B");
    commands::PairList pairs{{(d / na).string(), na}, {(d / nb).string(), nb}};
    // The three rules carry a's name through "T" to b's name and move b's name to a's, so the two
    // files swap within one batch.
    auto r = execute_rename(pairs, {replace(c.a, "T"), replace(c.b, c.a), replace("T", c.b)}, undo);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{na, "B"}, {nb, "A"}}));
    // Undoing the newest record must swap them back, step-aside names included.
    const std::string id = undo.lock()->records.back().id;
    ASSERT_TRUE(undo::undo_operation(undo, id));
    EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{na, "A"}, {nb, "B"}}));
  }
}

TEST_F(Execute, NewNamesMayBeOtherFilesOldNames) {
  dir.write("f1.txt", "1");
  dir.write("f2.txt", "2");
  dir.write("f3.txt", "3");
  // A shift by one: f1→f2, f2→f3, f3→f4.
  auto r = execute_rename(files({"f1.txt", "f2.txt", "f3.txt"}),
                          {replace("\\d", "", true), rules::Number{2, 1, 0, "", ""}}, undo);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{
                               {"f2.txt", "1"}, {"f3.txt", "2"}, {"f4.txt", "3"}}));
  ASSERT_EQ(r->size(), 3u);
  // Results are (old path, new path) pairs in input order.
  EXPECT_EQ((*r)[0], std::make_pair((dir / "f1.txt").string(), (dir / "f2.txt").string()));
  ASSERT_EQ(records(), 1u);
  auto rec = undo.lock()->records[0];
  EXPECT_EQ(undo::operation_name(rec.operation), "rename");
  // The undo record keeps each move as original_path and new_path under "renames".
  EXPECT_EQ(rec.data()["renames"][1]["original_path"], (dir / "f2.txt").string());
  EXPECT_EQ(rec.data()["renames"][1]["new_path"], (dir / "f3.txt").string());

  auto swap = execute_rename(files({"f2.txt", "f3.txt"}),
                             {replace("2", "T"), replace("3", "2"), replace("T", "3")}, undo);
  ASSERT_TRUE(swap.has_value()) << swap.error().display();
  EXPECT_EQ(snapshot(dir), (std::map<std::string, std::string>{
                               {"f3.txt", "1"}, {"f2.txt", "2"}, {"f4.txt", "3"}}));
}

// The extension changes only in case, and the folder is renamed with its content intact.
TEST_F(Execute, CaseOnlyRenameAndFoldersComplete) {
  dir.write("Photo.JPG", "P");
  fs::create_directory(dir / "Album");
  dir.write("Album/inner.txt", "I");
  auto r = execute_rename(files({"Photo.JPG", "Album"}),
                          {rules::ExtCase{"lower"}, replace("Album", "album")}, undo);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(snapshot(dir),
            (std::map<std::string, std::string>{{"Photo.jpg", "P"}, {"album/inner.txt", "I"}}));
}

TEST_F(Execute, RefusedBatchesTouchNothingAndConflictsComeFirst) {
  dir.write("a1.txt", "1");
  dir.write("a2.txt", "2");
  dir.write("b.txt", "3");
  auto before = snapshot(dir);
  // Both a1 and a2 become "a.txt", while b.txt has no "a" for the regex. Only the conflict is
  // reported, because conflicts are checked first.
  auto r = execute_rename(files({"a1.txt", "a2.txt", "b.txt"}),
                          {replace("\\d", "", true), rules::Regex{"a", 0}}, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "规则错误: 发现 1 个命名冲突，请先在预览中解决");
  // With no conflict, every error is listed with its count and joined by "; ".
  r = execute_rename(files({"a1.txt", "b.txt"}), {rules::Regex{"a", 0}, replace("a", "?")}, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "规则错误: 发现 2 个错误: ?.txt: 目标名包含非法字符; b.txt: 正则未匹配");
  EXPECT_EQ(snapshot(dir), before);
  // A refused batch renames nothing and pushes no undo record.
  EXPECT_EQ(records(), 0u);
}

TEST_F(Execute, OutsideFileAtATargetStopsPhaseTwoAndEveryFileGoesBack) {
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  dir.write("c.txt", "C");
  dir.write("new_b.txt", "outside");
  auto before = snapshot(dir);
  // The three temporary moves succeed. The final move of b onto new_b.txt finds the outside file
  // and fails with error 17, and every file returns to its name.
  auto r =
      execute_rename(files({"a.txt", "b.txt", "c.txt"}), {Rule{rules::Insert{"new_", 0}}}, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "文件操作错误: 最终重命名失败 new_b.txt: File exists (os error 17)");
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(records(), 0u);
}

// A roll-back whose own move fails: that file stays where the batch put it, the others go
// back, and the reply names the one left behind.
TEST_F(Execute, RollBackThatCannotMoveAFileBackNamesItAndReturnsTheOthers) {
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  dir.write("c.txt", "C");
  dir.write("new_b.txt", "outside");
  const std::string stuck_from = (dir / "new_a.txt").string();
  std::vector<std::pair<std::string, std::string>> moves;
  auto move = [&](const std::string& from,
                  const std::string& to) -> std::expected<void, platform::IoError> {
    moves.emplace_back(from, to);
    // Moves 1 to 3 are temporary and move 4 puts new_a.txt in place. Move 5, onto new_b.txt,
    // fails. Every later move out of new_a.txt is refused, so only that file's roll-back fails.
    if (from == stuck_from && moves.size() > 4) {
      return std::unexpected(platform::io_error(platform::ErrorKind::PermissionDenied));
    }
    return platform::rename_noreplace(from, to);
  };
  // This overload takes the move function, so a chosen move can be made to fail.
  auto r = detail::execute_rename(files({"a.txt", "b.txt", "c.txt"}),
                                  {Rule{rules::Insert{"new_", 0}}}, undo, move);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().display(),
      "文件操作错误: 最终重命名失败 new_b.txt: File exists (os error 17); 未能还原: " + stuck_from);
  const std::map<std::string, std::string> after{
      {"new_a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {"new_b.txt", "outside"}};
  EXPECT_EQ(snapshot(dir), after);
  EXPECT_EQ(records(), 0u);
  // The stranded file's temporary name was not taken back to a.txt: it is not there.
  EXPECT_EQ(std::count_if(moves.begin(), moves.end(),
                          [&](const auto& m) { return m.second == (dir / "a.txt").string(); }),
            0);
}

TEST_F(Execute, LeftoverTemporaryNameStopsPhaseOneAndEveryFileGoesBack) {
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  // Temporary names are numbered by list position from 0, so b.txt's name at index 1 is already
  // taken. Phase one stops, and a.txt's temporary move is undone.
  dir.write("__tolvik_tmp_1__b.txt", "left over");
  auto before = snapshot(dir);
  auto r = execute_rename(files({"a.txt", "b.txt"}), {Rule{rules::Insert{"x", 0}}}, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "文件操作错误: 临时重命名失败 " + (dir / "b.txt").string() +
                                     ": File exists (os error 17)");
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(records(), 0u);
}

TEST_F(Execute, EmptyNewNamePassesThePreviewButStopsAtItsFinalMove) {
  dir.write("a", "A");
  dir.write("b", "B");
  auto before = snapshot(dir);
  // "b" becomes an empty name, which the preview does not flag. Only the final move fails, with an
  // empty name in the message, and all files go back.
  std::vector<Rule> rules{replace("^b$", "", true)};
  EXPECT_TRUE(build_rename_preview(files({"a", "b"}), rules).errors.empty());
  auto r = execute_rename(files({"a", "b"}), rules, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("文件操作错误: 最终重命名失败 : "))
      << r.error().display();
  EXPECT_EQ(snapshot(dir), before);
}

TEST_F(Execute, MissingFileOrNameNotValidUtf8OnDiskFailsInPhaseOne) {
  dir.write("ok.txt", "A");
  dir.write("bad\xff.txt", "B");
  auto before = snapshot(dir);
  // The page only knows the name with a replacement character.
  commands::PairList list{{(dir / "ok.txt").string(), "ok.txt"},
                          {(dir / "bad\xEF\xBF\xBD.txt").string(), "bad\xEF\xBF\xBD.txt"}};
  auto r = execute_rename(list, {Rule{rules::Insert{"x", 0}}}, undo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "文件操作错误: 临时重命名失败 " + list[1].first +
                                     ": No such file or directory (os error 2)");
  EXPECT_EQ(snapshot(dir), before);
}

TEST_F(Execute, EmptyListRepliesEmptyAndPushesARecord) {
  // An empty batch succeeds with no renames, yet still pushes a record whose renames list is
  // empty.
  auto r = execute_rename({}, {}, undo);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(json::dump(undo.lock()->records[0].data()), R"({"renames":[]})");
}

}  // namespace
}  // namespace tolvik::rename
