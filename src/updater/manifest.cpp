/*
 * Turns manifest text into a Manifest in two steps: read_manifest checks UTF-8 and reads the
 * record, and package_for later picks one platform's entry out of the raw platforms value, so a
 * malformed entry for some other platform never fails a read.
 */
#include "updater/manifest.hpp"

#include "json/json.hpp"

#include <fmt/format.h>

namespace tolvik::updater {

std::expected<Manifest, std::string> read_manifest(std::string_view text) {
  if (!json::is_utf8(text)) return std::unexpected(std::string("更新清单不是有效的 UTF-8 文本"));
  auto manifest = json::from_text<Manifest>(text);
  if (!manifest) return std::unexpected("更新清单格式错误: " + manifest.error().text());
  return std::move(*manifest);
}

std::expected<PlatformPackage, std::string> package_for(const Manifest& manifest,
                                                        std::string_view target) {
  // Checked here rather than by the record reader, because platforms is read as a value of any
  // kind.
  if (!manifest.platforms.is_object()) {
    return std::unexpected("更新清单格式错误: platforms: " +
                           json::invalid_type(json::describe(manifest.platforms), "a map").text());
  }
  auto entry = manifest.platforms.find(std::string(target));
  if (entry == manifest.platforms.end()) {
    return std::unexpected(fmt::format("更新清单中没有适用于 {} 的安装包", target));
  }
  auto package = json::from_value<PlatformPackage>(*entry);
  if (!package) {
    return std::unexpected(
        fmt::format("更新清单格式错误: platforms.{}: {}", target, package.error().text()));
  }
  return std::move(*package);
}

}  // namespace tolvik::updater
