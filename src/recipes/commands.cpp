#include "recipes/commands.hpp"

namespace tolvik::recipes {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::recipes
