// The product's own services as the window registers them: each module's one road (the same
// that tolvik-invoke and the tests answer through), wrapped by the framework's answering
// service. Header-only, so the bridge's tests register exactly these.
#pragma once

#include <memory>

#include "autostart/service.hpp"
#include "framework/services.hpp"
#include "updater/service.hpp"

namespace tolvik::app {

// The update service over `updater`: every request on a thread of its own (a check or a download
// takes as long as the network does); the offers and packages it hands out close through
// `plugin:resources|close`.
[[nodiscard]] inline framework::Service updater_service(std::shared_ptr<updater::Updater> updater) {
  return framework::answering_service(
      "updater", updater::kCommands,
      [updater](std::string_view name, const commands::Payload& args,
                const framework::ChannelSend& channel) {
        return updater::answer(*updater, name, args, channel);
      },
      framework::Delivery::OwnThread,
      [updater](std::uint64_t rid) { return updater::close_resource(*updater, rid); });
}

// Start at logon: quick, answered on the UI thread.
[[nodiscard]] inline framework::Service autostart_service() {
  return framework::answering_service(
      "autostart", autostart::kCommands,
      [](std::string_view name, const commands::Payload&, const framework::ChannelSend&) {
        return autostart::answer(name);
      },
      framework::Delivery::AtOnce);
}

}  // namespace tolvik::app
