// The framework's services, one function each so that a module can replace its own (the
// updater service comes from the updater once it lands).
#pragma once

#include <string_view>

#include "framework/service.hpp"

namespace tolvik::framework {

// Registered by the program, in its start-up order.
[[nodiscard]] Service autostart_service();
[[nodiscard]] Service updater_service();  // answers every call with an error until it lands
[[nodiscard]] Service process_service();
[[nodiscard]] Service dialog_service();
[[nodiscard]] Service opener_service();

// The framework's own, always present.
[[nodiscard]] Service app_service();
[[nodiscard]] Service event_service();
[[nodiscard]] Service resources_service();
[[nodiscard]] Service text_file_service();

// True for the addresses open_url hands to the desktop: http, https and mailto.
[[nodiscard]] bool opener_allows(std::string_view url);

}  // namespace tolvik::framework
