/*
 * Registers the command that returns the diagnostics buffer's text export, read under the buffer's
 * lock.
 */
#include "diagnostics/commands.hpp"

#include "diagnostics/buffer.hpp"

namespace tolvik::diagnostics {

void register_commands(commands::CommandTable& table) {
  table.add<>("export_diagnostics", {}, [](commands::AppHandle& app) {
    return export_diagnostics(*app.state<DiagnosticBuffer>().lock());
  });
}

}  // namespace tolvik::diagnostics
