// A recipe run on one file, on real folders: the three steps in turn with their undo records,
// skipped and failing steps, and recipes that cannot run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "watch/recipe_fixture.hpp"
#include "watch/recipe_run.hpp"

namespace tolvik::watch {
namespace {

namespace fs = std::filesystem;
using fixture::entry;
using fixture::files_in;
using fixture::rule;
using Names = std::set<std::string>;
using testing::TempDir;

// Five entries go in and four come out: the one with "enabled": false is dropped, "enabled": null
// still counts as on, an entry without params becomes its type alone, and a value that is not an
// object becomes an entry with an empty type.
TEST(FlattenEntries, GiveThePagesFlatFormWithoutDisabledRules) {
  const std::vector<json::Value> entries = {
      rule("insert", {{"text", "a"}, {"position", 0}}),
      rule("insert", {{"text", "off"}, {"position", 0}}, false),
      {{"type", "replace"}, {"params", {{"from", "x"}}}, {"enabled", nullptr}},
      {{"type", "ext_case"}},
      "not an entry",
  };
  EXPECT_EQ(json::dump(flatten_entries(entries, true)),
            R"([{"position":0,"text":"a","type":"insert"},{"from":"x","type":"replace"},)"
            R"({"type":"ext_case"},{"type":""}])");
  // Outside the rename list "enabled" means nothing.
  EXPECT_EQ(flatten_entries(entries, false).size(), entries.size());
}

// Each test gets a fresh folder and an App whose recipe list starts empty.
struct RecipeRunning : ::testing::Test {
  TempDir dir;
  fixture::App app;
};

// The image is made elsewhere and copied in, so that `elsewhere` keeps the untouched original for
// the last comparison.
TEST_F(RecipeRunning, EveryStepRunsWithItsUndoRecordAndEachStepUndoes) {
  const auto sorted = (dir / "sorted").string();
  app.set_recipes({fixture::photo_recipe("照片整理", sorted)});
  TempDir elsewhere;
  image::fixtures::write_image(elsewhere / "a.jpg", 16, 12);
  fs::copy_file(elsewhere / "a.jpg", dir / "a.jpg");

  RecipeRun run = run_recipe(app.sink, "照片整理", (dir / "a.jpg").string());
  const auto final_path = (dir / "sorted" / "images" / "pre_a.png").string();
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.result, final_path);
  EXPECT_EQ(run.current, final_path);
  // The conversion writes a new file and leaves its source, so the renamed jpg stays beside the
  // folder the png is moved into.
  EXPECT_EQ(files_in(dir.path()), (Names{"pre_a.jpg", "sorted/images/pre_a.png"}));

  std::vector<std::string> kinds;
  for (const auto& s : app.history()) kinds.push_back(s.operation);
  // The history lists the newest record first, the reverse of the steps' order.
  EXPECT_EQ(kinds, (std::vector<std::string>{"file_move", "image_process", "rename"}));

  // undo_newest refuses a record of another kind, so the three undos must go from newest to
  // oldest.
  ASSERT_TRUE(app.undo_newest("file_move"));
  EXPECT_EQ(files_in(dir.path()), (Names{"pre_a.jpg", "pre_a.png"}));
  ASSERT_TRUE(app.undo_newest("image_process"));
  EXPECT_EQ(files_in(dir.path()), (Names{"pre_a.jpg"}));
  ASSERT_TRUE(app.undo_newest("rename"));
  // After all three undos the folder matches the original's folder, contents included.
  EXPECT_EQ(testing::snapshot(dir), testing::snapshot(elsewhere));
}

// One recipe name is missing and the other has a rule that is not a rename kind; both must fail
// before any file is touched.
TEST_F(RecipeRunning, RecipesThatCannotRunDoNothing) {
  recipes::Recipe unreadable = fixture::prefix_recipe("bad", "x_");
  unreadable.rules.push_back(rule("blur", json::Value::object()));
  app.set_recipes({unreadable});
  const auto file = dir.write("a.txt", "x").string();
  struct Case {
    const char* recipe;
    std::string error;
  };
  const Case cases[] = {
      {"nope", "配方不存在: nope"},
      {"bad",
       "invalid args `rules` for command `execute_rename`: unknown variant `blur`, expected one "
       "of `replace`, `insert`, `number`, `date`, `ext_case`, `regex`"},
  };
  // `current` stays the given path because no step ran.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipe);
    RecipeRun run = run_recipe(app.sink, c.recipe, file);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.result, std::nullopt);
    EXPECT_EQ(run.current, file);
  }
  EXPECT_EQ(files_in(dir.path()), Names{"a.txt"});
  EXPECT_TRUE(app.history().empty());
}

TEST_F(RecipeRunning, AFailingStepStopsTheLaterOnes) {
  app.set_recipes({fixture::photo_recipe("照片整理", (dir / "sorted").string())});
  // Not an image: renamed, then the conversion fails and nothing is moved.
  RecipeRun run = run_recipe(app.sink, "照片整理", dir.write("notes.txt", "x").string());
  EXPECT_EQ(run.result, std::nullopt);
  EXPECT_THAT(run.error.value_or(""), ::testing::HasSubstr("不支持的图片格式 txt"));
  // `current` follows the file through the steps that finished: the rename moved it, and the
  // failed conversion leaves it there.
  EXPECT_EQ(run.current, (dir / "pre_notes.txt").string());
  EXPECT_EQ(files_in(dir.path()), Names{"pre_notes.txt"});
  // Only the rename's record exists; the failed conversion and the skipped move add none.
  ASSERT_EQ(app.history().size(), 1u);

  // The rename's own checks: the new name is taken, so nothing at all happens.
  dir.write("pre_b.txt", "taken");
  // Here the rename itself fails on the taken name, so neither file changes and no record is
  // added.
  run = run_recipe(app.sink, "照片整理", dir.write("b.txt", "b").string());
  EXPECT_EQ(run.result, std::nullopt);
  EXPECT_TRUE(run.error.has_value());
  EXPECT_EQ(testing::read_file(dir / "pre_b.txt"), "taken");
  EXPECT_EQ(testing::read_file(dir / "b.txt"), "b");
  EXPECT_EQ(app.history().size(), 1u);
}

// The only rule is disabled, so the rename list is empty and skipped; there are no image steps,
// and the checksum leaves the file where it is and records nothing.
TEST_F(RecipeRunning, EmptyStepsAreSkipped) {
  recipes::Recipe r;
  r.name = "checksum only";
  r.rules = {rule("insert", {{"text", "off_"}, {"position", 0}}, false)};
  r.file_ops = {entry("checksum", {{"algorithm", "md5"}})};
  app.set_recipes({r});
  const auto file = dir.write("a.txt", "x").string();
  RecipeRun run = run_recipe(app.sink, "checksum only", file);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.result, file);
  EXPECT_EQ(files_in(dir.path()), Names{"a.txt"});
  EXPECT_TRUE(app.history().empty());
}

}  // namespace
}  // namespace tolvik::watch
