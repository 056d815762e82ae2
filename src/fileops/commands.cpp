#include "fileops/commands.hpp"

namespace tolvik::fileops {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::fileops
