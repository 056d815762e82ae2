/*
 * Answers the three full bridge names through to_reply, giving the same replies as the command
 * table's autostart commands; other names return nullopt for the caller.
 */
#include "autostart/service.hpp"

#include "autostart/autostart.hpp"

namespace tolvik::autostart {

using commands::detail::to_reply;

std::optional<commands::Reply> answer(std::string_view name) {
  if (name == kEnable) return to_reply(enable_autostart());
  if (name == kDisable) return to_reply(disable_autostart());
  if (name == kIsEnabled) return to_reply(is_autostart_enabled());
  return std::nullopt;
}

}  // namespace tolvik::autostart
