// The name of the system and processor this build runs on, as update feeds key their packages.
#pragma once

#include <string>

namespace tolvik::platform {

// "<os>-<arch>": "linux-x86_64", "windows-x86_64", "linux-aarch64", ...
[[nodiscard]] std::string update_target();

}  // namespace tolvik::platform
