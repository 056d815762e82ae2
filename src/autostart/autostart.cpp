/*
 * Picks the logon store on every call from platform::autostart_store(): the Run value through the
 * registry tool when that reports RunValue, otherwise the desktop entry in the autostart folder,
 * so enable, disable and query all follow whichever store it names at that moment.
 */
#include "autostart/autostart.hpp"

#include "autostart/desktop_entry.hpp"
#include "autostart/run_value.hpp"
#include "platform/autostart.hpp"
#include "platform/paths.hpp"

namespace tolvik::autostart {

namespace {

bool uses_run_value() { return platform::autostart_store() == platform::AutostartStore::RunValue; }

// A new tool is built on each call; nothing is cached.
RegistryTool system_tool() { return registry_tool_at(platform::registry_tool()); }

}  // namespace

commands::AppResult<void> enable_autostart() {
  if (uses_run_value()) return enable_run_value(system_tool(), platform::executable_path());
  return enable_desktop_entry(platform::autostart_folder(), platform::executable_path());
}

commands::AppResult<void> disable_autostart() {
  if (uses_run_value()) return disable_run_value(system_tool());
  return disable_desktop_entry(platform::autostart_folder());
}

bool is_autostart_enabled() {
  if (uses_run_value()) return run_value_present(system_tool());
  return desktop_entry_enabled(platform::autostart_folder(), platform::executable_path());
}

}  // namespace tolvik::autostart
