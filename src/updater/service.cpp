#include "updater/service.hpp"

#include "json/json.hpp"

#include <fmt/format.h>

namespace tolvik::updater {

using commands::Reply;

std::optional<Reply> answer(Updater& updater, std::string_view name,
                            const commands::Payload& payload, const ChannelSend& channel) {
  commands::Args args(name, payload);
  if (name == kCheck) {
    auto offer = updater.check();
    if (!offer) return Reply::failure(offer.error().display());
    return Reply::success(*offer ? json::dump(offer_json(**offer)) : "null");
  }
  if (name != kDownload && name != kInstall && name != kClose) return std::nullopt;
  auto rid = args.read<Rid>("rid");
  if (!rid) return Reply::failure(rid.error());
  if (name == kDownload) {
    auto package = updater.download(*rid, [&](const DownloadEvent& e) {
      if (channel) channel(download_message(e));
    });
    if (!package) return Reply::failure(package.error().display());
    return Reply::success(std::to_string(*package));
  }
  if (name == kInstall) {
    auto installed = updater.install(*rid);
    return installed ? Reply::success("null") : Reply::failure(installed.error().display());
  }
  if (!updater.close(*rid)) return Reply::failure(fmt::format("resource id {} is invalid", *rid));
  return Reply::success("null");
}

}  // namespace tolvik::updater
