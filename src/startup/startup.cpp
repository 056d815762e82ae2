#include "startup/startup.hpp"

#include "config/data_dir.hpp"
#include "recipes/recipes.hpp"
#include "undo/undo.hpp"
#include "watch/watch.hpp"

namespace tolvik::startup {

void before_start() { config::prepare_portable_webview(); }

void register_states(commands::StateRegistry& registry) {
  // In this order: AppState, DiagnosticBuffer, UndoState, RecipeState, SchedulerState.
  registry.manage(undo::UndoState{});
  registry.manage(recipes::RecipeState{});
  registry.manage(watch::SchedulerState{});
}

std::expected<void, std::string> setup(commands::AppHandle& app) {
  recipes::load_recipes(app);
  return {};
}

void shutdown() {}

}  // namespace tolvik::startup
