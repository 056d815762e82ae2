// Recipes through tolvik-invoke: "recipes.json" across restarts, and the commands' texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

// Builds one recipe as compact JSON, with keys in the order list_recipes and import_recipe write
// them back, so replies can be compared as whole strings. The id and name are pasted in unescaped,
// so callers pass text that needs no JSON escaping.
std::string recipe(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","rules":[],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"})";
}

struct RecipesFixture : ::testing::Test {
  TempDir home;
  // Declared after home, so home is already built when this path is formed; it points at the store
  // under the temporary home's .local/share.
  fs::path file = home / ".local" / "share" / "com.ruvo.tolvik" / "recipes.json";

  // Each call starts a new tolvik-invoke on the given lines, so two calls in one test act as a
  // restart. A nonzero exit fails the test, but the reply lines are still returned.
  std::vector<std::string> run(const std::string& input) {
    auto r = invoke_lines(home.str(), input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.lines;
  }
};

TEST_F(RecipesFixture, SavedRecipesSurviveARestartInStoredOrder) {
  auto lines =
      run("list_recipes\n"
          "save_recipe {\"recipe\":" +
          recipe("1", "a") +
          "}\n"
          "save_recipe {\"recipe\":" +
          recipe("2", "b") +
          "}\n"
          "save_recipe {\"recipe\":" +
          recipe("1", "a2") + "}\n");
  // One reply per input line: listing a missing file gives an empty list, and each save answers
  // null. The third save reuses id 1, so it replaces that entry where it stands instead of adding
  // a new one.
  EXPECT_EQ(lines, (std::vector<std::string>{"ok []", "ok null", "ok null", "ok null"}));
  ASSERT_TRUE(fs::exists(file));
  // The second process reads the file, so a2 coming before b shows the replacement kept its first
  // position.
  EXPECT_EQ(run("list_recipes\n"),
            std::vector<std::string>{"ok [" + recipe("1", "a2") + "," + recipe("2", "b") + "]"});
  // The stored text is written without a trailing newline.
  EXPECT_FALSE(read_file(file).ends_with("\n"));
}

TEST_F(RecipesFixture, SharedIdsSaveReplacesTheFirstDeleteRemovesAllAndTheFileFollows) {
  // The stored list holds id x twice, with y between them.
  TempDir::write_at(file, "[" + recipe("x", "first") + "," + recipe("y", "other") + "," +
                              recipe("x", "second") + "]");
  // Only the first x is replaced in place; the second x keeps its name. Index 1 picks the list
  // reply; the save reply is not checked here.
  EXPECT_EQ(
      run("save_recipe {\"recipe\":" + recipe("x", "new") + "}\nlist_recipes\n")[1],
      "ok [" + recipe("x", "new") + "," + recipe("y", "other") + "," + recipe("x", "second") + "]");
  // One delete removes both x entries, and an id that matches nothing still answers null.
  EXPECT_EQ(run("delete_recipe {\"id\":\"x\"}\ndelete_recipe {\"id\":\"none\"}\n"),
            (std::vector<std::string>{"ok null", "ok null"}));
  // A restart no longer brings the deleted recipes back.
  EXPECT_EQ(run("list_recipes\n"), std::vector<std::string>{"ok [" + recipe("y", "other") + "]"});
}

TEST_F(RecipesFixture, InvalidUtf8InARequestIsRefusedAndNothingIsStored) {
  const std::string stored = "[" + recipe("1", "a") + "]";
  TempDir::write_at(file, stored);
  // The \xff byte makes the request's arguments invalid UTF-8, so the reader refuses the whole
  // request before any save.
  auto lines = run("save_recipe {\"recipe\":" + recipe("2", "b\xff") + "}\nlist_recipes\n");
  ASSERT_EQ(lines.size(), 2u);
  // Only the start of the message is pinned; the column is left open.
  EXPECT_TRUE(
      lines[0].starts_with("err \"invalid JSON arguments: invalid unicode code point at "
                           "line 1 column "))
      << lines[0];
  // The list in the same process is unchanged, and so are the bytes on disk.
  EXPECT_EQ(lines[1], "ok " + stored);
  EXPECT_EQ(read_file(file), stored);
  EXPECT_EQ(run("list_recipes\n"), std::vector<std::string>{"ok " + stored});
}

TEST_F(RecipesFixture, UnloadableFileIsKeptAsBackupAtTheFirstSave) {
  // The second element lacks the required fields, so the file as a whole cannot be loaded.
  const std::string broken = "[" + recipe("1", "a") + ",{\"id\":\"2\"}]";
  TempDir::write_at(file, broken);
  // Listing gives an empty list, not the one valid recipe; the save then writes a new file holding
  // only recipe 3.
  EXPECT_EQ(run("list_recipes\nsave_recipe {\"recipe\":" + recipe("3", "c") + "}\n"),
            (std::vector<std::string>{"ok []", "ok null"}));
  // The unloadable text is kept byte for byte beside the store, under a .bak suffix.
  EXPECT_EQ(read_file(file.string() + ".bak"), broken);
  EXPECT_EQ(run("list_recipes\n"), std::vector<std::string>{"ok [" + recipe("3", "c") + "]"});
}

// A failed write changes nothing, in the file or in the list.
TEST_F(RecipesFixture, ReadOnlyFileFailsTheSaveAndTheListStaysAsItWas) {
  TempDir::write_at(file, "[]");
  ::chmod(file.c_str(), 0444);
  // The file is read-only, so the save fails. The list in the same process still shows nothing, so
  // the entry is not kept in memory when the write fails.
  auto lines = run("save_recipe {\"recipe\":" + recipe("1", "a") + "}\nlist_recipes\n");
  // The message carries the OS error text and its number, 13 here.
  EXPECT_EQ(lines, (std::vector<std::string>{"err \"数据库错误: Permission denied (os error 13)\"",
                                             "ok []"}));
  EXPECT_EQ(read_file(file), "[]");
}

// A sparse 10 GiB "recipes.json" was read whole, and ended the start.
TEST_F(RecipesFixture, HugeFileLoadsAsAnEmptyListAndIsKeptAsBackupAtTheFirstSave) {
  TempDir::write_at(file, "[]");
  // 10 << 30 is 10 × 2^30 = 10737418240 bytes; resize_file pads the "[]" with zero bytes.
  fs::resize_file(file, std::uint64_t{10} << 30);
  // The start still completes and lists nothing, and the first save succeeds.
  auto lines = run("list_recipes\nsave_recipe {\"recipe\":" + recipe("1", "a") + "}\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"ok []", "ok null"}));
  // The backup keeps all 10 GiB.
  EXPECT_EQ(fs::file_size(file.string() + ".bak"), std::uint64_t{10} << 30);
  EXPECT_EQ(run("list_recipes\n"), std::vector<std::string>{"ok [" + recipe("1", "a") + "]"});
}

// Deleting an id that matches nothing once rewrote the file, and failed on a read-only one.
TEST_F(RecipesFixture, DeletingAnIdThatMatchesNothingChangesNothing) {
  const std::string stored = "[" + recipe("1", "a") + "]";
  TempDir::write_at(file, stored);
  ::chmod(file.c_str(), 0444);
  struct stat before {};
  // stat records the inode and modification time before the requests.
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // The unmatched delete must not touch the file, and the list shows recipe 1 is still there.
  // Deleting id 1 does need a write, so it fails on the read-only file.
  auto lines = run("delete_recipe {\"id\":\"2\"}\nlist_recipes\ndelete_recipe {\"id\":\"1\"}\n");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"ok null", "ok [" + recipe("1", "a") + "]",
                                      "err \"数据库错误: Permission denied (os error 13)\""}));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same inode shows the file was not replaced by a new one, and an unchanged nanosecond part
  // of its time shows it was not rewritten.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(file), stored);
}

TEST_F(RecipesFixture, ExportAndImportTexts) {
  struct Case {
    std::string request;
    std::string reply;
  };
  // The first export passes the recipe in array form, with fields in declared order. The export
  // answers pretty-printed text: two-space indent, recipe fields in declared order and the rule's
  // keys sorted. Import accepts the array form and ignores the unknown member extra. Its reader
  // errors carry positions inside the json string, while wrong argument types are refused by the
  // dispatcher with no position.
  const Case cases[] = {
      {R"(export_recipe {"recipe":["1","n",[{"type":"t","params":{},"enabled":true}],[],[],"c","u"]})",
       R"(ok "{\n  \"id\": \"1\",\n  \"name\": \"n\",\n  \"rules\": [\n    {\n      \"enabled\": true,\n)"
       R"(      \"params\": {},\n      \"type\": \"t\"\n    }\n  ],\n  \"image_ops\": [],\n)"
       R"(  \"file_ops\": [],\n  \"created_at\": \"c\",\n  \"updated_at\": \"u\"\n}")"},
      {R"(export_recipe {"recipe":{"id":"1"}})",
       "err \"invalid args `recipe` for command `export_recipe`: missing field `name`\""},
      {R"(import_recipe {"json":"[\"1\",\"n\",[],[],[],\"c\",\"u\"]"})", "ok " + recipe("1", "n")},
      {R"(import_recipe {"json":"{\"extra\":1,\"id\":\"1\",\"name\":\"n\",\"rules\":[],\"image_ops\":[],\"file_ops\":[],\"created_at\":\"c\",\"updated_at\":\"u\"}"})",
       "ok " + recipe("1", "n")},
      {R"(import_recipe {"json":"[\"1\",\"n\",[],[],[],\"c\",\"u\"]\n x"})",
       "err \"数据库错误: trailing characters at line 2 column 2\""},
      {R"(import_recipe {"json":"{\"id\":\"1\",\"name\":\"n\"}"})",
       "err \"数据库错误: missing field `rules` at line 1 column 21\""},
      {R"(import_recipe {"json":"{\"name\":\"a\",\"name\":\"b\"}"})",
       "err \"数据库错误: duplicate field `name` at line 1 column 18\""},
      {R"(import_recipe {"json":5})",
       "err \"invalid args `json` for command `import_recipe`: invalid type: integer `5`, "
       "expected a string\""},
      {R"(delete_recipe {})",
       "err \"invalid args `id` for command `delete_recipe`: command delete_recipe missing "
       "required key id\""},
  };
  std::string input;
  // All requests go to one process, one per line, so lines[i] answers cases[i].
  for (const auto& c : cases) input += c.request + "\n";
  auto lines = run(input);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].request);
    EXPECT_EQ(lines[i], cases[i].reply);
  }
  // None of these requests stores anything, so the store file is never created.
  EXPECT_FALSE(fs::exists(file)) << "export and import store nothing";
}

}  // namespace
}  // namespace tolvik::testing
