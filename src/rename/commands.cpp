#include "rename/commands.hpp"

namespace tolvik::rename {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::rename
