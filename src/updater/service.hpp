// The update service's requests as the bridge names them ("plugin:updater|check", ...), with
// their arguments read like a command's, and the resources service's `close` for what the
// updater holds. The one road of the service: the window (on a thread per request),
// tolvik-invoke and the browser tests' front all answer through here.
#pragma once

#include <array>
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
inline constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
inline constexpr std::string_view kClose = "plugin:resources|close";

// The service's own commands, as "plugin:updater|" names them.
inline constexpr std::array<std::string_view, 4> kCommands = {"check", "download", "install",
                                                              "download_and_install"};

// Answers `name` when it is one of the updater's commands or `close`: check {} -> the offer or
// null; download {rid} -> the downloaded package's id, its messages on `channel`;
// install {rid, package?} -> null (without "package", the offer's newest package);
// download_and_install {rid} -> null, once the package it downloaded is installed;
// close {rid} -> null. nullopt for any other name.
[[nodiscard]] std::optional<commands::Reply> answer(Updater& updater, std::string_view name,
                                                    const commands::Payload& payload,
                                                    const ChannelSend& channel);

// Releases the offer or package `rid` names (`close` without its reply); false for an id the
// updater does not hold.
[[nodiscard]] bool close_resource(Updater& updater, std::uint64_t rid);

}  // namespace tolvik::updater
