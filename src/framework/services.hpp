// The framework's services, one function each so that a module can replace its own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/service.hpp"

namespace tolvik::framework {

// Sends one message on the request's channel, in order.
using ChannelSend = std::function<void(const json::Value& message)>;

// Answers a request by the bridge's full name ("plugin:<service>|<command>") and its arguments,
// sending its channel's messages through `channel` (empty when the request has none); nullopt
// for a name it does not know.
using Answer = std::function<std::optional<commands::Reply>(
    std::string_view name, const commands::Payload& args, const ChannelSend& channel)>;

enum class Delivery {
  AtOnce,     // on the UI thread, for what is quick
  OwnThread,  // each request on a thread of its own, so a long one leaves the window live
};

// A service whose `commands` one function answers: how a module's own service (the updater's,
// autostart's) reaches the page without the framework knowing it. `close_resource` releases the
// ids it hands out (none when empty).
[[nodiscard]] Service answering_service(std::string name,
                                        std::span<const std::string_view> commands, Answer answer,
                                        Delivery delivery,
                                        std::function<bool(std::uint64_t)> close_resource = {});

// Registered by the program, in its start-up order, after the product's own services.
[[nodiscard]] Service process_service();
[[nodiscard]] Service dialog_service();
[[nodiscard]] Service opener_service();

// The framework's own, always present.
[[nodiscard]] Service app_service();
[[nodiscard]] Service event_service();
[[nodiscard]] Service resources_service();
[[nodiscard]] Service text_file_service();

// The address open_url hands to the desktop for `url`: http and https as they are, mailto with
// only its recipients, "subject" and "body"; nullopt for anything else.
[[nodiscard]] std::optional<std::string> opener_address(std::string_view url);

}  // namespace tolvik::framework
