#pragma once

#include "commands/dispatcher.hpp"

namespace tolvik::autostart {

// Adds this module's commands to the table.
void register_commands(commands::CommandTable& table);

}  // namespace tolvik::autostart
