#include "watch/commands.hpp"

namespace tolvik::watch {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::watch
