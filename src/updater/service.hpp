// The update service's requests as the bridge names them ("plugin:updater|check", ...), with
// their arguments read like a command's, and the resources service's `close` for what the
// updater holds. The window's bridge and tolvik-invoke both answer through here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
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
// null; download {rid} -> the downloaded package's id, its messages on `channel`;
// install {rid, package?} -> null (without "package", the offer's newest package);
// close {rid} -> null. nullopt for any other name.
[[nodiscard]] std::optional<commands::Reply> answer(Updater& updater, std::string_view name,
                                                    const commands::Payload& payload,
                                                    const ChannelSend& channel);

// The "package" that an install request names: nullopt when it names none, or the reader's
// failure text.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, std::string> install_package(
    const commands::Args& args, const commands::Payload& payload);

}  // namespace tolvik::updater
