/*
 * Registers three commands on the shared UndoState: listing the history, undoing one record by its
 * id, and clearing every record under the state's lock. An id with no matching record comes back
 * as an error reply.
 */
#include "undo/commands.hpp"

#include "undo/undo.hpp"

namespace tolvik::undo {

void register_commands(commands::CommandTable& table) {
  table.add<>("list_undo", {},
              [](commands::AppHandle& app) { return list_undo(app.state<UndoState>()); });
  table.add<std::string>(
      "undo_operation", {"id"},
      [](commands::AppHandle& app, std::string id) -> commands::AppResult<UndoOutcome> {
        auto outcome = undo_operation(app.state<UndoState>(), id);
        if (!outcome) {
          return std::unexpected(commands::AppError::other("未找到该操作记录"));
        }
        return std::move(*outcome);
      });
  table.add<>("clear_undo", {},
              [](commands::AppHandle& app) { app.state<UndoState>().lock()->records.clear(); });
}

}  // namespace tolvik::undo
