#include "gather/commands.hpp"

namespace tolvik::gather {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::gather
