// Every module registers its own commands here.
#include "startup/command_table.hpp"

#include "autostart/commands.hpp"
#include "commands/progress.hpp"
#include "config/commands.hpp"
#include "diagnostics/commands.hpp"
#include "fileops/commands.hpp"
#include "gather/commands.hpp"
#include "image/commands.hpp"
#include "recipes/commands.hpp"
#include "rename/commands.hpp"
#include "undo/commands.hpp"
#include "watch/commands.hpp"

namespace tolvik::startup {

// Builds the table once, on the first call: a function-local static is initialised thread-safely
// by the language, so concurrent first calls still build it only once.
const commands::CommandTable& command_table() {
  static const commands::CommandTable table = [] {
    commands::CommandTable t;
    config::register_commands(t);
    autostart::register_commands(t);
    diagnostics::register_commands(t);
    gather::register_commands(t);
    rename::register_commands(t);
    image::register_commands(t);
    fileops::register_commands(t);
    undo::register_commands(t);
    recipes::register_commands(t);
    watch::register_commands(t);
    // Every module above adds its commands to the same table before it is frozen as const; the
    // batch commands go in last.
    commands::register_batch_commands(t);
    return t;
  }();
  // The reference stays valid until the program ends, because the table is a static.
  return table;
}

}  // namespace tolvik::startup
