// Recipes: named copies of the page's three editor lists, kept in RecipeState and stored whole
// in "recipes.json" in the data folder.
#pragma once

#include <string>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "json/value.hpp"

namespace tolvik::recipes {

// The lists hold the page's entries as opaque JSON values; the core never looks inside.
struct Recipe {
  std::string id;
  std::string name;
  std::vector<json::Value> rules;
  std::vector<json::Value> image_ops;
  std::vector<json::Value> file_ops;
  std::string created_at;
  std::string updated_at;
};
constexpr auto tolvik_record(json::Tag<Recipe>) {
  return json::record(
      "Recipe", json::field("id", &Recipe::id), json::field("name", &Recipe::name),
      json::field("rules", &Recipe::rules), json::field("image_ops", &Recipe::image_ops),
      json::field("file_ops", &Recipe::file_ops), json::field("created_at", &Recipe::created_at),
      json::field("updated_at", &Recipe::updated_at));
}

struct RecipeState {
  std::vector<Recipe> recipes;  // stored order; ids may repeat
  // Set when "recipes.json" held content that did not load: the next write first moves that
  // file aside to "recipes.json.bak" so the user's recipes are not lost.
  bool set_aside_before_write = false;
};

// What a "recipes.json" at `path` loads as: the list, or the empty list on any fault (missing,
// unreadable, not UTF-8, not an array of valid recipes, text after it). `unreadable_content`
// tells whether the file exists with something in it that did not load.
struct LoadedRecipes {
  std::vector<Recipe> recipes;
  bool unreadable_content = false;
};
[[nodiscard]] LoadedRecipes read_recipes_file(const std::string& path);

// Fills RecipeState from "recipes.json" in the data folder. Never fails; the file is not touched.
void load_recipes(commands::AppHandle& app);

// "recipes.json"'s text for a list: the pretty form, each recipe at level 1; "[]" when empty.
[[nodiscard]] std::string recipes_file_text(const std::vector<Recipe>& recipes);

// Writes the state's list to `path` (creating its folder), first moving unloadable content
// aside when the state says so. The caller holds the state's lock.
[[nodiscard]] commands::AppResult<void> write_recipes_file(RecipeState& state,
                                                           const std::string& path);

}  // namespace tolvik::recipes
