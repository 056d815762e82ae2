/*
 * Routes the bridge's updater and close requests to an Updater. It reads rid and package from the
 * payload, forwards download events to the channel as messages, and turns the Updater's results
 * into Replies. It returns nullopt for names it does not serve.
 */
#include "updater/service.hpp"

#include "json/json.hpp"

#include <fmt/format.h>

#include <limits>

namespace tolvik::updater {

using commands::Reply;
using commands::detail::to_reply;

namespace {

// The "package" that an install request names: nullopt when it names none, or the reader's
// failure text.
std::expected<std::optional<std::uint64_t>, std::string> install_package(
    const commands::Args& args, const commands::Payload& payload) {
  const auto* v = std::get_if<json::Value>(&payload);
  // A payload that is not a JSON object, or that has no "package", names no package, so install
  // falls back to the offer's newest one.
  if (!v || !v->is_object() || !v->contains("package")) return std::nullopt;
  return args.read<std::optional<std::uint64_t>>("package");
}

}  // namespace

std::optional<Reply> answer(Updater& updater, std::string_view name,
                            const commands::Payload& payload, const ChannelSend& channel) {
  commands::Args args(name, payload);
  if (name == kCheck) {
    auto offer = updater.check();
    if (!offer) return Reply::failure(offer.error().display());
    return Reply::success(*offer ? json::dump(offer_json(**offer)) : "null");
  }
  // Any other name is left to other services before rid is read, so their payloads are never
  // checked here.
  if (name != kDownload && name != kInstall && name != kDownloadAndInstall && name != kClose) {
    return std::nullopt;
  }
  auto rid = args.read<Rid>("rid");
  if (!rid) return Reply::failure(rid.error());
  if (name == kDownload || name == kDownloadAndInstall) {
    auto package = updater.download(*rid, [&](const DownloadEvent& e) {
      if (channel) channel(download_message(e));
    });
    if (!package) return Reply::failure(package.error().display());
    if (name == kDownload) return Reply::success(std::to_string(*package));
    return to_reply(updater.install(*rid));
  }
  if (name == kInstall) {
    auto package = install_package(args, payload);
    if (!package) return Reply::failure(package.error());
    // A package number beyond Rid's range cannot name a held package, so it gets the same reply as
    // an unknown one.
    if (*package && **package > std::numeric_limits<Rid>::max()) {
      return Reply::failure("没有这个安装包，请重新下载");
    }
    return to_reply(*package ? updater.install(*rid, static_cast<Rid>(**package))
                             : updater.install(*rid));
  }
  if (!close_resource(updater, *rid)) {
    return Reply::failure(fmt::format("resource id {} is invalid", *rid));
  }
  return Reply::success("null");
}

bool close_resource(Updater& updater, std::uint64_t rid) {
  // The range is checked before the cast, so a large id is never truncated onto a held one.
  return rid <= std::numeric_limits<Rid>::max() && updater.close(static_cast<Rid>(rid));
}

}  // namespace tolvik::updater
