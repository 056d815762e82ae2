#include "diagnostics/commands.hpp"

namespace tolvik::diagnostics {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::diagnostics
