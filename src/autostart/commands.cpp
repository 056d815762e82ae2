/*
 * Registers the three autostart operations as commands with no keyed arguments; the AppHandle goes
 * unused, and each result becomes null, true or false, or the failure's display text.
 */
#include "autostart/commands.hpp"

#include "autostart/autostart.hpp"

namespace tolvik::autostart {

void register_commands(commands::CommandTable& table) {
  table.add<>("enable_autostart", {}, [](commands::AppHandle&) { return enable_autostart(); });
  table.add<>("disable_autostart", {}, [](commands::AppHandle&) { return disable_autostart(); });
  table.add<>("is_autostart_enabled", {},
              [](commands::AppHandle&) { return is_autostart_enabled(); });
}

}  // namespace tolvik::autostart
