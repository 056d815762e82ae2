// Network address forms the system knows how to read.
#pragma once

#include <string>

namespace tolvik::platform {

// Whether `host` is a literal IPv4 address in 127.0.0.0/8 or the IPv6 loopback address
// (without brackets). Host names, "localhost" included, are not literals: false.
[[nodiscard]] bool is_loopback_literal(const std::string& host);

}  // namespace tolvik::platform
