/*
 * Registers "execute_file_ops" with arguments "files" and "ops"; progress counts one step per file
 * per operation, so 3 files and 2 operations give a total of 6.
 */
#include "fileops/commands.hpp"

#include "fileops/file_ops.hpp"

namespace tolvik::fileops {

void register_commands(commands::CommandTable& table) {
  table.add<commands::PairList, std::vector<FileOp>>(
      "execute_file_ops", {"files", "ops"},
      [](commands::AppHandle& app, commands::PairList files, std::vector<FileOp> ops) {
        commands::Progress progress(app, "execute_file_ops", files.size() * ops.size());
        return execute_file_ops(app.state<undo::UndoState>(), files, ops, progress);
      });
}

}  // namespace tolvik::fileops
