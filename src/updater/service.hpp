// The update service's requests as the bridge names them ("plugin:updater|check", ...), with
// their arguments read like a command's, and the resources service's `close` for what the
// updater holds. The window's bridge and tolvik-invoke both answer through here.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "json/record.hpp"
#include "updater/updater.hpp"

namespace tolvik::updater {

// Sends one message on the request's channel, in order.
using ChannelSend = std::function<void(const json::Value& message)>;

inline constexpr std::string_view kCheck = "plugin:updater|check";
inline constexpr std::string_view kDownload = "plugin:updater|download";
inline constexpr std::string_view kInstall = "plugin:updater|install";
inline constexpr std::string_view kClose = "plugin:resources|close";

// Answers `name` when it is one of the updater's commands or `close`: check {} -> the offer or
// null; download {rid} -> the package's id, its messages on `channel`; install {rid} -> null
// (the offer's newest package); close {rid} -> null. nullopt for any other name.
[[nodiscard]] std::optional<commands::Reply> answer(Updater& updater, std::string_view name,
                                                    const commands::Payload& payload,
                                                    const ChannelSend& channel);

}  // namespace tolvik::updater
