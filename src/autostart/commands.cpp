#include "autostart/commands.hpp"

#include "autostart/autostart.hpp"
#include "platform/paths.hpp"

namespace tolvik::autostart {

void register_commands(commands::CommandTable& table) {
  table.add<>("enable_autostart", {}, [](commands::AppHandle&) {
    return enable_autostart(system_registry_tool(), platform::executable_path());
  });
  table.add<>("disable_autostart", {},
              [](commands::AppHandle&) { return disable_autostart(system_registry_tool()); });
  table.add<>("is_autostart_enabled", {},
              [](commands::AppHandle&) { return is_autostart_enabled(system_registry_tool()); });
}

}  // namespace tolvik::autostart
