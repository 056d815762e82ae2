// What the update service works with: the feed and key the build was given, the version it
// compares against, and the program file it replaces. The program takes them from the build
// alone (`build_settings`); tests hand in their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program_version.hpp"
#include "updater/http.hpp"

namespace tolvik::updater {

// The version this program is; the feed must offer a higher one.
inline constexpr std::string_view kCurrentVersion = kVersion;

struct Settings {
  std::vector<std::string> endpoints;  // feed addresses, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version{kCurrentVersion};
  std::string target;      // the feed's platform key, "linux-x86_64"
  std::string executable;  // the program file that an install replaces
  bool portable = false;   // portable copies are updated by hand: every call is refused
  http::Limits network;    // timeouts (sizes are the service's own)
};

// The settings compiled into this program: the configured feed and key, this platform, the
// running executable and the portable flag.
[[nodiscard]] Settings build_settings();

}  // namespace tolvik::updater
