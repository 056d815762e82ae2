#include "config/commands.hpp"

#include "config/data_dir.hpp"

namespace tolvik::config {

void register_commands(commands::CommandTable& table) {
  table.add<>("is_portable_mode", {},
              [](commands::AppHandle&) { return portable_root().has_value(); });
}

}  // namespace tolvik::config
