// The autostart service as the bridge names it ("plugin:autostart|enable", …): the window
// registers it through the framework's answering service.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace tolvik::autostart {

inline constexpr std::string_view kEnable = "plugin:autostart|enable";
inline constexpr std::string_view kDisable = "plugin:autostart|disable";
inline constexpr std::string_view kIsEnabled = "plugin:autostart|is_enabled";

// The service's own commands, as "plugin:autostart|" names them.
inline constexpr std::array<std::string_view, 3> kCommands = {"enable", "disable", "is_enabled"};

// enable and disable -> null, or their store's failure text; is_enabled -> true or false.
// nullopt for any other name.
[[nodiscard]] std::optional<commands::Reply> answer(std::string_view name);

}  // namespace tolvik::autostart
