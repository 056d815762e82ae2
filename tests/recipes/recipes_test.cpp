// Recipes: the reader's messages, what a "recipes.json" loads as, its exact text, and writing
// it safely.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "recipes/recipes.hpp"
#include "startup/command_table.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::recipes {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// An input text paired with what it should give: either the compact re-serialisation or the exact
// error text.
struct Case {
  const char* input;
  const char* expected;
};

constexpr const char* kGood =
    R"({"id":"1","name":"n","rules":[],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"})";
// This is the same text as kGood. Compact output writes the fields in this order, so a well-formed
// input in this order round-trips unchanged.
constexpr const char* kGoodCompact =
    R"({"id":"1","name":"n","rules":[],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"})";

// A success and a failure both become one string, so a single comparison checks either outcome.
std::string text_outcome(std::string_view text) {
  auto r = json::from_text<Recipe>(text);
  return r ? json::to_compact(*r) : r.error().text();
}

// The text is parsed to a JSON value first and then converted. Messages from this path carry no
// line and column. The input must be valid JSON, because the parse result is dereferenced
// unchecked.
std::string value_outcome(std::string_view text) {
  auto r = json::from_value<Recipe>(*json::parse(text));
  return r ? json::to_compact(*r) : r.error().text();
}

TEST(RecipeReader, TextFormsAndMessages) {
  // Besides objects, a seven-element array in field order is accepted, and unknown fields are
  // skipped even when nested. Positions point at the offending token's end: in {"id":"1","id":"2"}
  // the second "id" ends at column 14. A leading byte-order mark is not skipped and fails at
  // column 1.
  const Case cases[] = {
      {kGood, kGoodCompact},
      {R"(["1","n",[],[],[],"c","u"])", kGoodCompact},
      {R"({"x":{"deep":[1]},"id":"1","name":"n","rules":[],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u","y":null})",
       kGoodCompact},
      {R"({"id":"1","id":"2"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"1","name":null})", "invalid type: null, expected a string at line 1 column 21"},
      {R"({"id":"1","name":"n","rules":null})",
       "invalid type: null, expected a sequence at line 1 column 33"},
      {R"({"id":"1"})", "missing field `name` at line 1 column 10"},
      {R"(["1","n",[],[]])",
       "invalid length 4, expected struct Recipe with 7 elements at line 1 column 15"},
      {R"(["1","n",[],[],[],"c","u","extra"])", "trailing characters at line 1 column 27"},
      {R"(["1","n",[],[],[],"c","u",])", "trailing comma at line 1 column 27"},
      {R"("recipe")", "invalid type: string \"recipe\", expected struct Recipe at line 1 column 8"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text_outcome(c.input), c.expected);
  }
}

TEST(RecipeReader, ParsedValueMessagesHaveNoPosition) {
  // From a value, an over-long array reports its full length (8 here), and a short one reports its
  // actual length (2).
  const Case cases[] = {
      {kGood, kGoodCompact},
      {R"(["1","n",[],[],[],"c","u"])", kGoodCompact},
      {R"(["1","n",[],[],[],"c","u","extra"])",
       "invalid length 8, expected fewer elements in array"},
      {R"(["1","n"])", "invalid length 2, expected struct Recipe with 7 elements"},
      {R"({"id":"1","name":"n","rules":{},"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"})",
       "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected struct Recipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(value_outcome(c.input), c.expected);
  }
}

TEST(RecipeReader, ListValuesAreOpaqueSortedAndKeepNumberKinds) {
  // Rule entries are kept as opaque JSON. A repeated key keeps its later value ("insert"), and
  // object keys come out sorted. 18446744073709551615 stays exact, 1.0 stays a float, and 2.5e-3
  // is written as 0.0025.
  auto r = json::from_text<Recipe>(
      R"({"id":"1","name":"n","rules":[{"type":"replace","params":{"z":1,"a":-2},"enabled":true,"type":"insert"}],)"
      R"("image_ops":[18446744073709551615,1.0,2.5e-3],"file_ops":[null,true,"s",[[]]],"created_at":"c","updated_at":"u"})");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(
      json::to_compact(*r),
      R"({"id":"1","name":"n","rules":[{"enabled":true,"params":{"a":-2,"z":1},"type":"insert"}],)"
      R"("image_ops":[18446744073709551615,1.0,0.0025],"file_ops":[null,true,"s",[[]]],"created_at":"c","updated_at":"u"})");
}

TEST(RecipeReader, NestingDeeperThan127IsRefused) {
  // The recipes.json array, the recipe and the "rules" list take three levels.
  auto file_with = [](int extra) {
    // With 124 extra brackets the depth is 3 + 124 = 127, which is accepted. With 125 it is 128,
    // which is refused.
    return R"([{"id":"1","name":"n","rules":[)" + std::string(extra, '[') +
           std::string(extra, ']') +
           R"(],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"}])";
  };
  EXPECT_TRUE(json::from_text<std::vector<Recipe>>(file_with(124)).has_value());
  auto deep = json::from_text<std::vector<Recipe>>(file_with(125));
  ASSERT_FALSE(deep.has_value());
  // Only the message field is compared, so the position is not part of the check.
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

TEST(RecipesFile, LoadsOnlyAWholeValidList) {
  const std::string good = kGood;
  struct FileCase {
    const char* what;
    std::string content;
    std::size_t recipes;
    bool unreadable_content;
  };
  // An empty or whitespace-only file loads as an empty list and is not unreadable. One broken
  // member, a byte-order mark, trailing text, a second array or bytes that are not UTF-8 each make
  // the whole file unreadable with zero recipes loaded.
  const FileCase cases[] = {
      {"empty list", "[]", 0, false},
      {"list in white space", " \n\t[]\r\n ", 0, false},
      {"two recipes", "[" + good + ",\n" + good + "]", 2, false},
      {"empty file", "", 0, false},
      {"white space only", " \n ", 0, false},
      {"single object", good, 0, true},
      {"one broken among good", "[" + good + R"(,{"id":"2"},)" + good + "]", 0, true},
      {"byte-order mark", "\xEF\xBB\xBF[" + good + "]", 0, true},
      {"text after the array", "[" + good + "] x", 0, true},
      {"second array", "[][]", 0, true},
      {"not UTF-8", "[\"\xff\"]", 0, true},
      {"null member", R"([{"id":"1","name":null}])", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto path = dir.write("recipes.json", c.content).string();
    auto loaded = read_recipes_file(path);
    EXPECT_EQ(loaded.recipes.size(), c.recipes);
    EXPECT_EQ(loaded.unreadable_content, c.unreadable_content);
    // The file is read back afterwards to show that loading never rewrites it, not even a broken
    // one.
    EXPECT_EQ(read_file(path), c.content) << "loading never touches the file";
  }
  TempDir dir;
  // A missing file counts as an empty list. A folder at the path is unreadable.
  auto missing = read_recipes_file((dir / "recipes.json").string());
  EXPECT_TRUE(missing.recipes.empty());
  EXPECT_FALSE(missing.unreadable_content);
  fs::create_directory(dir / "folder.json");
  EXPECT_TRUE(read_recipes_file((dir / "folder.json").string()).unreadable_content);
}

TEST(RecipesFile, PrettyFormPutsEachRecipeAtLevelOne) {
  // An empty list is the two characters "[]", with no line break and no trailing newline.
  EXPECT_EQ(recipes_file_text({}), "[]");
  auto r = *json::from_text<Recipe>(
      R"({"id":"1","name":"名\"","rules":[{"type":"t","params":{},"enabled":false}],"image_ops":[],"file_ops":[],"created_at":"c","updated_at":"u"})");
  // Indentation is two spaces per level. Non-ASCII text is written raw and only the quote is
  // escaped. Rule keys are sorted, while recipe fields keep their declared order.
  EXPECT_EQ(recipes_file_text({r}),
            "[\n"
            "  {\n"
            "    \"id\": \"1\",\n"
            "    \"name\": \"名\\\"\",\n"
            "    \"rules\": [\n"
            "      {\n"
            "        \"enabled\": false,\n"
            "        \"params\": {},\n"
            "        \"type\": \"t\"\n"
            "      }\n"
            "    ],\n"
            "    \"image_ops\": [],\n"
            "    \"file_ops\": [],\n"
            "    \"created_at\": \"c\",\n"
            "    \"updated_at\": \"u\"\n"
            "  }\n"
            "]");
  // to_pretty at level 0 starts its object at column zero. The file text puts each recipe one
  // level deeper.
  EXPECT_EQ(json::to_pretty(r, 0).substr(0, 14), "{\n  \"id\": \"1\",");
}

struct WriteFixture : ::testing::Test {
  TempDir dir;
  // The state holds one recipe with the set-aside flag off. The target sits two folders deep, and
  // neither folder exists yet.
  RecipeState state{{*json::from_text<Recipe>(kGood)}, false};
  std::string path = (dir / "data" / "sub" / "recipes.json").string();

  // Sorted names in the file's folder, used to prove that no temporary or backup file lingers.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WriteFixture, CreatesTheFolderAndReplacesTheFileWhole) {
  // The first write creates data/sub. The second, with an empty list, replaces the whole content
  // with "[]".
  ASSERT_TRUE(write_recipes_file(state, path).has_value());
  EXPECT_EQ(read_file(path), recipes_file_text(state.recipes));
  state.recipes.clear();
  ASSERT_TRUE(write_recipes_file(state, path).has_value());
  EXPECT_EQ(read_file(path), "[]");
  EXPECT_EQ(entries(), std::vector<std::string>{"recipes.json"}) << "no temporary file is left";
}

TEST_F(WriteFixture, MovesUnloadableContentAsideBeforeTheFirstWrite) {
  TempDir::write_at(path, "{broken");
  TempDir::write_at(path + ".bak", "older backup");
  state.set_aside_before_write = true;
  // With the flag on, the unloadable content replaces any older .bak before the new list is
  // written. A successful write turns the flag off, which is why the next write keeps the backup.
  ASSERT_TRUE(write_recipes_file(state, path).has_value());
  EXPECT_EQ(read_file(path + ".bak"), "{broken");
  EXPECT_EQ(read_file(path), recipes_file_text(state.recipes));
  EXPECT_FALSE(state.set_aside_before_write);
  // Later writes leave the backup alone.
  ASSERT_TRUE(write_recipes_file(state, path).has_value());
  EXPECT_EQ(read_file(path + ".bak"), "{broken");
}

// A linked "recipes.json" (kept with one's dotfiles) was once replaced by a copy, and the file
// it led to went stale.
TEST_F(WriteFixture, WritesThroughALinkAndKeepsTheLink) {
  const fs::path real = dir / "dotfiles" / "recipes.json";
  const struct {
    const char* label;
    std::vector<std::pair<fs::path, fs::path>> links;  // link → what it points to
  } cases[] = {
      {"absolute", {{path, real}}},
      {"relative", {{path, "../../dotfiles/recipes.json"}}},
      {"a chain", {{path, dir / "dotfiles" / "hop"}, {dir / "dotfiles" / "hop", "recipes.json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir / "data");
    fs::remove_all(dir / "dotfiles");
    // Each case starts from scratch. A relative link resolves from the link's own folder. In the
    // chain, path leads to hop, and hop leads to recipes.json beside it.
    TempDir::write_at(real, "[]");
    fs::create_directories(fs::path(path).parent_path());
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
    ASSERT_TRUE(write_recipes_file(state, path).has_value());
    // The link itself survives, and the text lands in the final target.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read_file(real), recipes_file_text(state.recipes));
    EXPECT_EQ(entries(), std::vector<std::string>{"recipes.json"});
    // The dotfiles folder holds the real file plus one entry per hop: one for the absolute and
    // relative cases, two for the chain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "dotfiles"), {}),
              static_cast<std::ptrdiff_t>(c.links.size()));  // the file and any hop, no copy
  }
}

TEST_F(WriteFixture, UnloadableContentBehindALinkIsSetAsideBesideItsFileAndTheLinkStays) {
  const fs::path real = dir / "dotfiles" / "recipes.json";
  TempDir::write_at(real, "{broken");
  fs::create_directories(fs::path(path).parent_path());
  fs::create_symlink(real, path);
  state.set_aside_before_write = true;
  ASSERT_TRUE(write_recipes_file(state, path).has_value());
  EXPECT_TRUE(fs::is_symlink(path));
  // The backup goes beside the real file the link leads to, not beside the link.
  EXPECT_EQ(read_file(real.string() + ".bak"), "{broken");
  EXPECT_EQ(read_file(real), recipes_file_text(state.recipes));
  EXPECT_EQ(entries(), std::vector<std::string>{"recipes.json"});
}

TEST_F(WriteFixture, ReadOnlyFileIsNotReplaced) {
  TempDir::write_at(path, "[]");
  ::chmod(path.c_str(), 0444);
  auto r = write_recipes_file(state, path);
  ASSERT_FALSE(r.has_value());
  // A write refused by the OS is reported as a database error carrying the OS text and number. The
  // old content stays, and no temporary is left.
  EXPECT_EQ(r.error().display(), "数据库错误: Permission denied (os error 13)");
  EXPECT_EQ(read_file(path), "[]");
  EXPECT_EQ(entries(), std::vector<std::string>{"recipes.json"});
}

TEST_F(WriteFixture, FolderThatCannotBeMadeIsADatabaseError) {
  // A plain file named "data" stops data/sub from being created. Only the prefix and the closing
  // ")" of the OS part are checked.
  dir.write("data", "a file where the folder should be");
  auto r = write_recipes_file(state, path);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().display().starts_with("数据库错误: ")) << r.error().display();
  EXPECT_TRUE(r.error().display().ends_with(")")) << r.error().display();
}

// A save or a delete whose write failed once left the list changed: the reply was an error,
// yet the recipe was gone (or there) until the next start.
TEST(RecipeCommands, AFailedWriteLeavesTheListAsItWas) {
  TempDir home;
  std::optional<std::string> saved;
  // The caller's XDG_DATA_HOME is saved so it can be restored at the end.
  if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
  ::setenv("XDG_DATA_HOME", home.str().c_str(), 1);
  commands::StateRegistry registry;
  registry.manage(RecipeState{{*json::from_text<Recipe>(kGood)}, false});
  testing::FakeApp app{registry};
  auto call = [&](std::string_view name, std::string_view args) {
    return commands::dispatch(startup::command_table(), name, commands::Payload(*json::parse(args)),
                              app);
  };
  // The commands write to <data home>/<app identifier>/recipes.json, which is made read-only here.
  const auto file = home / config::kAppIdentifier / "recipes.json";
  TempDir::write_at(file, "[" + std::string(kGood) + "]");
  ::chmod(file.c_str(), 0444);  // refused even for root
  const std::string other = R"({"id":"2","name":"m","rules":[],"image_ops":[],"file_ops":[],)"
                            R"("created_at":"c","updated_at":"u"})";
  const std::string renamed = R"({"id":"1","name":"changed","rules":[],"image_ops":[],)"
                              R"("file_ops":[],"created_at":"c","updated_at":"u"})";
  // The cases cover deleting the one recipe, adding a second, and renaming the first. Each must
  // fail to write.
  const std::pair<const char*, std::string> cases[] = {
      {"delete_recipe", R"({"id":"1"})"},
      {"save_recipe", R"({"recipe":)" + other + "}"},
      {"save_recipe", R"({"recipe":)" + renamed + "}"},
  };
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(args);
    auto reply = call(name, args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.failure_text(), "数据库错误: Permission denied (os error 13)");
    // After each failure, list_recipes still returns exactly the original single recipe.
    EXPECT_EQ(call("list_recipes", "{}").json, "[" + std::string(kGoodCompact) + "]");
  }
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace tolvik::recipes
