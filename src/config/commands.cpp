#include "config/commands.hpp"

namespace tolvik::config {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::config
