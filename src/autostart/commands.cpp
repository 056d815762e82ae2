#include "autostart/commands.hpp"

namespace tolvik::autostart {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::autostart
