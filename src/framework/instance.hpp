// One program per data folder: the name a running program holds on the session bus.
#pragma once

#include <string>
#include <string_view>

namespace tolvik::framework {

// The application id for `key` under `identifier` ("com.ruvo.tolvik"): the identifier, then an
// element "i" + 16 hex digits of the key's digest. Valid as a GApplication id and a D-Bus name
// for any identifier of dot-separated letters, digits, "_" and "-".
[[nodiscard]] std::string instance_id(std::string_view identifier, std::string_view key);

}  // namespace tolvik::framework
