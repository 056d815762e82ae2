// Start at logon, the way this system does it (platform/autostart.hpp): a freedesktop autostart
// entry here, the registry's Run value on Windows; both name the running executable, so a
// portable copy registers itself.
#pragma once

#include "commands/app_error.hpp"

namespace tolvik::autostart {

// Registers the running executable; the failure texts of its store's road.
[[nodiscard]] commands::AppResult<void> enable_autostart();

// Removes the registration; one that is absent is success.
[[nodiscard]] commands::AppResult<void> disable_autostart();

// True when the running executable is registered.
[[nodiscard]] bool is_autostart_enabled();

}  // namespace tolvik::autostart
