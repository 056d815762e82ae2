// A feed that offers version 2.0.0 with a signed package, and the settings that point an updater
// at it and at a program file of the test's own: the update service's tests through its roads.
#pragma once

#include <filesystem>
#include <string>

#include "json/json.hpp"
#include "updater/feed_server.hpp"
#include "updater/settings.hpp"
#include "updater/signing.hpp"

namespace tolvik::testing {

struct SignedFeed {
  explicit SignedFeed(std::string package_bytes) : package(std::move(package_bytes)) {
    server.route("/pkg", {200, package});
    server.route("/latest.json",
                 {200, json::dump({{"version", "2.0.0"},
                                   {"platforms",
                                    {{"linux-x86_64",
                                      {{"url", server.url("/pkg")},
                                       {"signature", key.signature(package, "2.0.0")}}}}}})});
  }

  // An updater's settings for this feed, replacing `program` on install.
  [[nodiscard]] updater::Settings settings(const std::filesystem::path& program) const {
    updater::Settings s;
    s.endpoints = {server.url("/latest.json")};
    s.pubkey = key.pubkey();
    s.target = "linux-x86_64";
    s.executable = program.string();
    return s;
  }

  std::string package;
  FeedServer server;
  SigningKey key{{1, 1, 1, 1, 1, 1, 1, 1}};
};

}  // namespace tolvik::testing
