/*
 * Autostart entries here are desktop entries in the XDG config base's autostart folder, else in
 * ~/.config/autostart when XDG_CONFIG_HOME is unset or relative.
 */
#include <cstdlib>

#include "platform/autostart.hpp"
#include "platform/fs.hpp"

namespace tolvik::platform {

AutostartStore autostart_store() { return AutostartStore::DesktopEntry; }

std::optional<std::string> autostart_folder() {
  // A relative XDG_CONFIG_HOME is not a base directory: ignore it.
  auto absolute = [](const char* v) { return v && v[0] == '/'; };
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (absolute(xdg)) return join(xdg, "autostart");
  const char* home = std::getenv("HOME");
  if (absolute(home)) return join(join(home, ".config"), "autostart");
  // Neither variable holds an absolute path: no folder.
  return std::nullopt;
}

std::string registry_tool() { return "reg"; }

}  // namespace tolvik::platform
