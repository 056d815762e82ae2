// The rename, undo and gathering commands through tolvik-invoke, on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/invoke.hpp"
#include "support/snapshot.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

// One tolvik-invoke kept running, so that the undo history lives across requests.
InvokeOptions session_in(const std::string& home) {
  InvokeOptions o;
  // Under the XDG base directory rule, an empty XDG_DATA_HOME falls back to HOME/.local/share, so
  // the session stores under the temporary home.
  o.env = {{"HOME", home}, {"XDG_DATA_HOME", ""}};
  return o;
}

std::string id_of_newest(const std::string& list_reply) {
  auto at = list_reply.find("\"id\":\"");
  // at + 6 skips the six characters of "id":" and the next 36 characters are taken as the id. A
  // reply with no id gives an empty string.
  return at == std::string::npos ? "" : list_reply.substr(at + 6, 36);
}

TEST(RenameCommands, PreviewAndReaderMessagesThroughTheDispatcher) {
  TempDir home;
  auto r = invoke_lines(
      home.str(),
      R"(preview_rename {"files":[],"rules":[]})"
      "\n"
      R"(preview_rename {"files":[["/a/x.JPG","x.JPG"]],"rules":[{"type":"ext_case","mode":"lower","enabled":true}]})"
      "\n"
      R"(preview_rename {"files":[],"rules":[{"type":"replace","find":"a","replace":"b","use_regex":false}]})"
      "\n"
      R"(execute_rename {"files":[["a","b","c"]],"rules":[]})"
      "\n");
  ASSERT_EQ(r.lines.size(), 4u) << r.out << r.err;
  // An empty file list gives an empty preview.
  EXPECT_EQ(r.lines[0], R"(ok {"items":[],"conflicts":0,"errors":[]})");
  // ext_case lower changes only the extension: x.JPG becomes x.jpg.
  EXPECT_EQ(
      r.lines[1],
      R"(ok {"items":[{"original_name":"x.JPG","new_name":"x.jpg","path":"/a/x.JPG","conflict":false,"error":null}],"conflicts":0,"errors":[]})");
  // A replace rule in object form must name every field; this one lacks ignore_case.
  EXPECT_EQ(r.lines[2],
            "err \"invalid args `rules` for command `preview_rename`: missing field "
            "`ignore_case`\"");
  // Each file entry must be a pair, so a triple is refused.
  EXPECT_EQ(r.lines[3],
            "err \"invalid args `files` for command `execute_rename`: invalid length 3, expected "
            "fewer elements in array\"");
}

TEST(RenameCommands, ExecuteThenUndoRestoresASwap) {
  TempDir home, work;
  work.write("a.txt", "A");
  work.write("b.txt", "B");
  auto before = snapshot(work.path());
  auto a = (work / "a.txt").string(), b = (work / "b.txt").string();
  InvokeSession s(session_in(home.str()));
  // Three case-sensitive replaces swap the names through a temporary T. a.txt goes to T.txt, stays
  // T.txt, then becomes b.txt; b.txt stays b.txt, becomes a.txt, then stays a.txt. So each target
  // is the other file's current name.
  auto reply = s.call(R"(execute_rename {"files":[[")" + a + R"(","a.txt"],[")" + b +
                      R"(","b.txt"]],"rules":[["replace","a","T",false,false],)"
                      R"(["replace","b","a",false,false],["replace","T","b",false,false]]})");
  // The reply lists each [from, to] pair in input order.
  EXPECT_EQ(reply, "ok [[\"" + a + "\",\"" + b + "\"],[\"" + b + "\",\"" + a + "\"]]");
  EXPECT_EQ(read_file(work / "a.txt"), "B");
  auto list = s.call("list_undo");
  EXPECT_TRUE(
      list.find(R"("operation":"rename","file_count":2,"description":"重命名 2 个文件"})") !=
      std::string::npos)
      << list;
  auto id = id_of_newest(list);
  // Undo reports the moves in reverse order: b back to a first, then a back to b.
  EXPECT_EQ(s.call(R"(undo_operation {"id":")" + id + R"("})"),
            R"(ok {"failed":[],"restored":[{"from":")" + b + R"(","to":")" + a + R"("},)" +
                R"({"from":")" + a + R"(","to":")" + b + R"("}]})");
  EXPECT_EQ(snapshot(work.path()), before);
  // A record is gone once undone, so a second undo of the same id fails.
  EXPECT_EQ(s.call(R"(undo_operation {"id":")" + id + R"("})"), "err \"未找到该操作记录\"");
  EXPECT_EQ(s.call("undo_operation {}"),
            "err \"invalid args `id` for command `undo_operation`: command undo_operation missing "
            "required key id\"");
  // An empty batch is accepted and answers an empty list.
  EXPECT_EQ(s.call(R"(execute_rename {"files":[],"rules":[]})"), "ok []");
  EXPECT_EQ(s.call("clear_undo"), "ok null");
  EXPECT_EQ(s.call("list_undo"), "ok []");
}

TEST(RenameCommands, FailedBatchLosesNothing) {
  TempDir home, work;
  work.write("1.txt", "one");
  work.write("2.txt", "two");
  work.write("x2.txt", "outside");
  auto before = snapshot(work.path());
  InvokeSession s(session_in(home.str()));
  // Inserting x at position 0 maps 1.txt to x1.txt and 2.txt to x2.txt, which already exists.
  auto reply = s.call(R"(execute_rename {"files":[[")" + (work / "1.txt").string() +
                      R"(","1.txt"],[")" + (work / "2.txt").string() +
                      R"(","2.txt"]],"rules":[{"type":"insert","text":"x","position":0}]})");
  // The batch fails on the existing name and reports the OS error, 17 here.
  EXPECT_EQ(reply, "err \"文件操作错误: 最终重命名失败 x2.txt: File exists (os error 17)\"");
  // 1.txt is not left renamed either: the folder matches its first snapshot.
  EXPECT_EQ(snapshot(work.path()), before);
  // A failed batch leaves no undo record.
  EXPECT_EQ(s.call("list_undo"), "ok []");
}

TEST(RenameCommands, BareNameRenamesInTheCurrentFolder) {
  TempDir home, work;
  work.write("plain.txt", "P");
  InvokeOptions o;
  o.env = {{"HOME", home.str()}, {"XDG_DATA_HOME", ""}};
  // The bare name is resolved against this working folder, and the request comes as command-line
  // arguments instead of standard input.
  o.cwd = work.str();
  o.args = {"execute_rename",
            R"({"files":[["plain.txt","plain.txt"]],"rules":[["number",1,1,2,"_",""]]})"};
  auto r = run_invoke(o);
  ASSERT_EQ(r.lines.size(), 1u) << r.err;
  // This number rule turns plain.txt into plain_01.txt, and the reply keeps the names as they were
  // given.
  EXPECT_EQ(r.lines[0], R"(ok [["plain.txt","plain_01.txt"]])");
  EXPECT_EQ(read_file(work / "plain_01.txt"), "P");
}

TEST(GatherCommands, ScanAndAddFiles) {
  TempDir home, work;
  work.write("sub/f.txt", "");
  // The folder is given with a trailing slash, yet the listed paths carry a single slash, and
  // scanning reaches files in subfolders.
  auto r = invoke_lines(home.str(), "scan_folder {\"folder\":\"" + work.str() +
                                        "/\"}\nscan_folder {\"folder\":\"/no/such\"}\n"
                                        "add_files {\"paths\":[\"" +
                                        work.str() + "\",\"/no/such\"]}\nscan_folder {}\n");
  ASSERT_EQ(r.lines.size(), 4u) << r.out << r.err;
  EXPECT_EQ(r.lines[0], "ok [\"" + work.str() + "/sub/f.txt\"]");
  // A missing folder gives an empty list, not an error.
  EXPECT_EQ(r.lines[1], "ok []");
  // add_files keeps an existing folder as one path without listing its content, and drops the
  // missing path.
  EXPECT_EQ(r.lines[2], "ok [\"" + work.str() + "\"]");
  EXPECT_EQ(r.lines[3],
            "err \"invalid args `folder` for command `scan_folder`: command scan_folder missing "
            "required key folder\"");
}

}  // namespace
}  // namespace tolvik::testing
