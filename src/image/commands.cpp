/*
 * Registers two commands that each take a file list and an operation list: preview_image_ops
 * ignores the operations and passes only the files on, while execute_image_ops also passes the
 * processor count.
 */
#include "image/commands.hpp"

#include "image/batch.hpp"
#include "platform/cpu.hpp"

namespace tolvik::image {

void register_commands(commands::CommandTable& table) {
  using Files = std::vector<std::string>;
  using Ops = std::vector<ImageOp>;
  table.add<Files, Ops>(
      "preview_image_ops", {"files", "ops"},
      [](commands::AppHandle&, Files files, Ops) { return preview_image_ops(files); });
  table.add<Files, Ops>("execute_image_ops", {"files", "ops"},
                        [](commands::AppHandle& app, Files files, Ops ops) {
                          return execute_image_ops(app, files, ops, platform::processor_count());
                        });
}

}  // namespace tolvik::image
