// HTTP as the updater sees it: each call goes through the network module's table, loaded from
// beside the executable on first use. Without the module every check and download fails as a
// network error.
#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "platform/module.hpp"
#include "updater/http_table.hpp"

namespace tolvik::updater::http {

namespace {

const HttpTable* module() {
  return platform::lazy_module<HttpTable>(
      TOLVIK_NET_MODULE, kHttpEntry, [](const std::string& reason) {
        diagnostics::log(diagnostics::Level::Error, "tolvik_lib", "network: {}", reason);
      });
}

std::unexpected<std::string> no_module() {
  return std::unexpected(fmt::format("网络错误 (无法加载 {})", TOLVIK_NET_MODULE));
}

}  // namespace

std::expected<void, std::string> check_address(std::string_view url) {
  const HttpTable* table = module();
  if (!table) return no_module();
  return table->check_address(url);
}

std::expected<long, std::string> get(const std::string& url, const Limits& limits,
                                     const Sink& sink) {
  const HttpTable* table = module();
  if (!table) return no_module();
  return table->get(url, limits, sink);
}

}  // namespace tolvik::updater::http
