/*
 * Registers the two rename commands in a command table; each takes a file list and a rule list
 * under the argument names "files" and "rules". Preview only builds a reply, while execute renames
 * on disk.
 */
#include "rename/commands.hpp"

#include "rename/rename.hpp"

namespace tolvik::rename {

void register_commands(commands::CommandTable& table) {
  table.add<commands::PairList, std::vector<rules::Rule>>(
      "preview_rename", {"files", "rules"},
      [](commands::AppHandle&, commands::PairList files, std::vector<rules::Rule> rules) {
        return preview_reply(files, rules);
      });
  table.add<commands::PairList, std::vector<rules::Rule>>(
      "execute_rename", {"files", "rules"},
      [](commands::AppHandle& app, commands::PairList files, std::vector<rules::Rule> rules) {
        // The progress total is the file count, and execute_rename advances it once for each file
        // that reaches its final name.
        commands::Progress progress(app, "execute_rename", files.size());
        return execute_rename(files, rules, app.state<undo::UndoState>(), progress);
      });
}

}  // namespace tolvik::rename
