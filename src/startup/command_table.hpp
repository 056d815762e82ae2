// The program's command table: the one place that knows every module's commands.
#pragma once

#include "commands/dispatcher.hpp"

namespace tolvik::startup {

// Built once, on first use, with every module's commands.
[[nodiscard]] const commands::CommandTable& command_table();

}  // namespace tolvik::startup
