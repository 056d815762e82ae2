#include "image/commands.hpp"

namespace tolvik::image {

void register_commands(commands::CommandTable& table) { (void)table; }

}  // namespace tolvik::image
