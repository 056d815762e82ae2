#include "updater/service.hpp"

#include "json/json.hpp"

#include <fmt/format.h>

#include <limits>

namespace tolvik::updater {

using commands::Reply;

std::expected<std::optional<std::uint64_t>, std::string> install_package(
    const commands::Args& args, const commands::Payload& payload) {
  const auto* v = std::get_if<json::Value>(&payload);
  if (!v || !v->is_object() || !v->contains("package")) return std::nullopt;
  return args.read<std::optional<std::uint64_t>>("package");
}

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
    auto package = install_package(args, payload);
    if (!package) return Reply::failure(package.error());
    if (*package && **package > std::numeric_limits<Rid>::max()) {
      return Reply::failure("没有这个安装包，请重新下载");
    }
    auto installed =
        *package ? updater.install(*rid, static_cast<Rid>(**package)) : updater.install(*rid);
    return installed ? Reply::success("null") : Reply::failure(installed.error().display());
  }
  if (!updater.close(*rid)) return Reply::failure(fmt::format("resource id {} is invalid", *rid));
  return Reply::success("null");
}

}  // namespace tolvik::updater
