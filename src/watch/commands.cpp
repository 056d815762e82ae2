/*
 * Registers the three watcher commands with their argument names; list_watchers returns a copy of
 * SchedulerState's watcher list, taken while its lock is held, and stop_watcher returns nothing.
 */
#include "watch/commands.hpp"

#include "watch/watch.hpp"

namespace tolvik::watch {

using commands::AppHandle;

void register_commands(commands::CommandTable& table) {
  table.add<std::string, std::string>(
      "start_watcher", {"directory", "recipeName"},
      [](AppHandle& app, std::string directory, std::string recipe_name) {
        return start_watcher(app, std::move(directory), std::move(recipe_name));
      });
  table.add<std::string>("stop_watcher", {"id"},
                         [](AppHandle& app, const std::string& id) { stop_watcher(app, id); });
  table.add<>("list_watchers", {},
              [](AppHandle& app) { return app.state<SchedulerState>().lock()->watchers; });
}

}  // namespace tolvik::watch
