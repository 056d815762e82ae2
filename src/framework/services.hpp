// The framework's services, one function each so that a module can replace its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/service.hpp"

namespace tolvik::framework {

// Registered by the program, in its start-up order.
[[nodiscard]] Service autostart_service();
[[nodiscard]] Service updater_service();  // updater_service.cpp
[[nodiscard]] Service process_service();
[[nodiscard]] Service dialog_service();
[[nodiscard]] Service opener_service();

// The framework's own, always present.
[[nodiscard]] Service app_service();
[[nodiscard]] Service event_service();
[[nodiscard]] Service resources_service();
[[nodiscard]] Service text_file_service();

// Deletes the update packages still held (the program's exit).
void release_updates();

// The address open_url hands to the desktop for `url`: http and https as they are, mailto with
// only its recipients, "subject" and "body"; nullopt for anything else.
[[nodiscard]] std::optional<std::string> opener_address(std::string_view url);

}  // namespace tolvik::framework
