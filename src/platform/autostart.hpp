// How this system starts a program when the user logs on, and where it keeps that.
#pragma once

#include <optional>
#include <string>

namespace tolvik::platform {

enum class AutostartStore {
  DesktopEntry,  // a freedesktop desktop entry in the user's autostart folder
  RunValue,      // a string value in the registry's Run key, written by the registry tool
};

// The store this system starts programs from at logon.
[[nodiscard]] AutostartStore autostart_store();

// The user's autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart (each
// only when absolute); nullopt when neither is set, and where the store is not a folder.
[[nodiscard]] std::optional<std::string> autostart_folder();

// The system's registry tool: the full path of reg.exe in the system folder on Windows, never
// looked up through PATH or the current folder. Here, where no registry exists, the name "reg"
// found on PATH.
[[nodiscard]] std::string registry_tool();

}  // namespace tolvik::platform
