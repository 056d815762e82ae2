/*
 * Loads and stores the recipe list as one JSON file. read_recipes_file returns the empty list on
 * any fault, and flags whether the file held content that was lost. load_recipes copies that list
 * and flag into RecipeState. write_recipes_file first moves a flagged file aside as a backup,
 * clears the flag, then replaces the file atomically. Every I/O error becomes a database AppError.
 */
#include "recipes/recipes.hpp"

#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/own_files.hpp"

namespace tolvik::recipes {

namespace {

// Empty text counts as blank, so an empty or whitespace-only file is not flagged and is
// overwritten without a backup.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

commands::AppError database(const platform::IoError& e) {
  return commands::AppError::database(e.text());
}

}  // namespace

LoadedRecipes read_recipes_file(const std::string& path) {
  auto text = platform::read_whole_file(path, config::kMaxStoredFileBytes);
  // A file that exists but cannot be read, for example one over the size limit, is flagged; a
  // missing one is not.
  if (!text) return {{}, platform::path_taken(path)};
  if (!json::is_utf8(*text)) return {{}, true};
  auto list = json::from_text<std::vector<Recipe>>(*text);
  if (!list) return {{}, !is_blank(*text)};
  return {std::move(*list), false};
}

void load_recipes(commands::AppHandle& app) {
  auto loaded = read_recipes_file(config::recipes_path());
  // The file is read before the lock is taken, so no file I/O runs while the state is locked.
  auto state = app.state<RecipeState>().lock();
  state->recipes = std::move(loaded.recipes);
  state->set_aside_before_write = loaded.unreadable_content;
}

std::string recipes_file_text(const std::vector<Recipe>& recipes) {
  return json::to_pretty(recipes, 0);
}

commands::AppResult<void> write_recipes_file(RecipeState& state, const std::string& path) {
  if (auto made = platform::create_dir_all(platform::parent_of(path)); !made) {
    return std::unexpected(database(made.error()));
  }
  // The flag stays set when moving the file aside fails, so the next write tries again. When the
  // file is already gone there is nothing to keep.
  if (state.set_aside_before_write) {
    if (platform::path_taken(path)) {
      if (auto moved = platform::set_aside_as_backup(path); !moved) {
        return std::unexpected(database(moved.error()));
      }
    }
    state.set_aside_before_write = false;
  }
  if (auto written = platform::write_file_atomic(path, recipes_file_text(state.recipes));
      !written) {
    return std::unexpected(database(written.error()));
  }
  return {};
}

}  // namespace tolvik::recipes
