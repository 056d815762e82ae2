#pragma once

#include "commands/dispatcher.hpp"

namespace tolvik::recipes {

// Adds this module's commands to the table.
void register_commands(commands::CommandTable& table);

}  // namespace tolvik::recipes
