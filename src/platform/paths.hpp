// Where things are: the running executable, the per-user data root, the environment.
#pragma once

#include <optional>
#include <string>

namespace tolvik::platform {

// Full path of the running executable; nullopt when the system cannot tell.
[[nodiscard]] std::optional<std::string> executable_path();

// The per-user root for application data (the roaming application-data folder on Windows,
// $XDG_DATA_HOME or ~/.local/share here); nullopt when it cannot be resolved.
[[nodiscard]] std::optional<std::string> user_data_root();

// The value of a process environment variable; nullopt when it is not set.
[[nodiscard]] std::optional<std::string> get_env(const std::string& name);

// Sets a process environment variable; false on failure.
[[nodiscard]] bool set_env(const std::string& name, const std::string& value);

}  // namespace tolvik::platform
