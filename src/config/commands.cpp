/*
 * Registers the settings commands: whether the program runs in portable mode, reading the held
 * AppConfig, and saving one taken from the "config" argument.
 */
#include "config/commands.hpp"

#include "config/config.hpp"
#include "config/data_dir.hpp"

namespace tolvik::config {

void register_commands(commands::CommandTable& table) {
  table.add<>("is_portable_mode", {},
              [](commands::AppHandle&) { return portable_root().has_value(); });
  table.add<>("get_config", {}, [](commands::AppHandle& app) { return get_config(app); });
  table.add<AppConfig>("save_config", {"config"}, [](commands::AppHandle& app, AppConfig config) {
    return save_config(app, std::move(config));
  });
}

}  // namespace tolvik::config
