// Network address facts the updater's address rules need.
#pragma once

#include <string_view>

namespace tolvik::platform {

// True for "localhost" and numeric loopback addresses (127.0.0.0/8, ::1, "[::1]").
[[nodiscard]] bool is_loopback_host(std::string_view host);

}  // namespace tolvik::platform
