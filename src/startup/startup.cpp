#include "startup/startup.hpp"

#include "config/data_dir.hpp"
#include "undo/undo.hpp"

namespace tolvik::startup {

void before_start() { config::prepare_portable_webview(); }

void register_states(commands::StateRegistry& registry) {
  // In this order: AppState, DiagnosticBuffer, UndoState, RecipeState, SchedulerState.
  registry.manage(undo::UndoState{});
}

std::expected<void, std::string> setup(commands::AppHandle& app) {
  (void)app;
  return {};
}

void shutdown() {}

}  // namespace tolvik::startup
