/*
 * Registers the gather commands in a table: scan_folder reads "folder" and counts progress for
 * each file found, and add_files reads "paths"; each hands its arguments to the gather functions.
 */
#include "gather/commands.hpp"

#include "gather/gather.hpp"

namespace tolvik::gather {

void register_commands(commands::CommandTable& table) {
  table.add<std::string>("scan_folder", {"folder"},
                         [](commands::AppHandle& app, std::string folder) {
                           commands::Progress progress(app, "scan_folder", std::nullopt);
                           return scan_folder_json(folder, progress);
                         });
  table.add<commands::PathList>(
      "add_files", {"paths"},
      [](commands::AppHandle&, commands::PathList paths) { return add_files(paths); });
}

}  // namespace tolvik::gather
