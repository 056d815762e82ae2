/*
 * Runs the start-up steps that need no window, in a fixed order: before_start, then
 * register_states, then setup or setup_steps, and shutdown at exit. Logging must be running before
 * anything else logs, so setup_steps makes the log folder and starts logging before it touches
 * settings or recipes.
 */
#include "startup/startup.hpp"

#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "diagnostics/buffer.hpp"
#include "diagnostics/log.hpp"
#include "platform/fs.hpp"
#include "recipes/recipes.hpp"
#include "undo/undo.hpp"
#include "watch/watch.hpp"

namespace tolvik::startup {

std::optional<std::string> before_start() { return config::prepare_portable_webview(); }

void register_states(commands::StateRegistry& registry) {
  // In this order: AppState, DiagnosticBuffer, UndoState, RecipeState, SchedulerState.
  registry.manage(config::AppState{});
  registry.manage(diagnostics::DiagnosticBuffer{});
  registry.manage(undo::UndoState{});
  registry.manage(recipes::RecipeState{});
  registry.manage(watch::SchedulerState{});
}

std::expected<void, std::string> setup_steps(commands::AppHandle& app) {
  auto log_dir = config::log_dir();
  // Without a log folder nothing is created, and setup fails with this text.
  if (!log_dir) return std::unexpected(std::string("unknown path"));
  if (auto made = platform::create_dir_all(*log_dir); !made) {
    return std::unexpected(made.error().text());
  }
  // A logging failure is returned as it is, so settings and recipes stay unloaded.
  if (auto log = diagnostics::init_logging(*log_dir); !log) return log;
  diagnostics::attach_buffer(app.state<diagnostics::DiagnosticBuffer>());

  // The results of these loads are not checked here, so setup_steps succeeds once logging is up.
  config::load_config(app);
  recipes::load_recipes(app);
  return {};
}

std::expected<void, std::string> setup(commands::AppHandle& app) {
  if (auto ok = setup_steps(app); !ok) return ok;
  diagnostics::log(diagnostics::Level::Info, "tolvik_lib", "Tolvik started");
  return {};
}

void shutdown() {
  diagnostics::log(diagnostics::Level::Info, "tolvik_lib", "Tolvik exited");
  diagnostics::shutdown_logging();
}

}  // namespace tolvik::startup
