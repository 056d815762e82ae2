#include "recipes/commands.hpp"

#include <algorithm>

#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "recipes/recipes.hpp"

namespace tolvik::recipes {

using commands::AppError;
using commands::AppHandle;
using commands::AppResult;

namespace {

// Changes the list and writes the file; when the write fails the list is put back as it was,
// so an error means that nothing changed.
template <class Change>
AppResult<void> change_and_write(RecipeState& state, Change&& change) {
  std::vector<Recipe> before = state.recipes;
  change(state.recipes);
  auto written = write_recipes_file(state, config::recipes_path());
  if (!written) state.recipes = std::move(before);
  return written;
}

}  // namespace

void register_commands(commands::CommandTable& table) {
  table.add<>("list_recipes", {},
              [](AppHandle& app) { return app.state<RecipeState>().lock()->recipes; });

  table.add<Recipe>("save_recipe", {"recipe"}, [](AppHandle& app, Recipe recipe) {
    auto s = app.state<RecipeState>().lock();
    return change_and_write(*s, [&](std::vector<Recipe>& list) {
      auto same = std::find_if(list.begin(), list.end(),
                               [&](const Recipe& r) { return r.id == recipe.id; });
      if (same != list.end()) {
        *same = std::move(recipe);
      } else {
        list.push_back(std::move(recipe));
      }
    });
  });

  // The file follows the list, so a deleted recipe does not come back at the next start. An id
  // that matches nothing changes nothing, the file included.
  table.add<std::string>("delete_recipe", {"id"}, [](AppHandle& app, std::string id) {
    auto s = app.state<RecipeState>().lock();
    auto match = [&](const Recipe& r) { return r.id == id; };
    if (std::none_of(s->recipes.begin(), s->recipes.end(), match)) return AppResult<void>();
    return change_and_write(*s, [&](std::vector<Recipe>& list) { std::erase_if(list, match); });
  });

  table.add<Recipe>("export_recipe", {"recipe"},
                    [](AppHandle&, Recipe recipe) { return json::to_pretty(recipe, 0); });

  table.add<std::string>("import_recipe", {"json"},
                         [](AppHandle&, std::string text) -> AppResult<Recipe> {
                           auto recipe = json::from_text<Recipe>(text);
                           if (!recipe)
                             return std::unexpected(AppError::database(recipe.error().text()));
                           return std::move(*recipe);
                         });
}

}  // namespace tolvik::recipes
