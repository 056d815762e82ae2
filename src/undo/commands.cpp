#include "undo/commands.hpp"

namespace tolvik::undo {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::undo
