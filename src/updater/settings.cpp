/*
 * Builds the program's Settings from the compiled feed and key, this platform's target, the
 * executable and the portable flag; an empty compiled endpoint leaves no feed, so check fails as
 * unconfigured.
 */
#include "updater/settings.hpp"

#include "config/data_dir.hpp"
#include "platform/paths.hpp"
#include "platform/target.hpp"
#include "updater/build_config.hpp"

namespace tolvik::updater {

Settings build_settings() {
  Settings s;
  if (!build_config::kEndpoint.empty()) s.endpoints.emplace_back(build_config::kEndpoint);
  s.pubkey = std::string(build_config::kPubkey);
  s.target = platform::update_target();
  s.executable = platform::executable_path().value_or("");
  s.portable = config::portable_root().has_value();
  return s;
}

}  // namespace tolvik::updater
