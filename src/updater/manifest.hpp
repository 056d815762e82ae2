// The update feed's manifest: {"version", "notes", "pub_date", "platforms": {"<os>-<arch>":
// {"url", "signature"}, ...}}, read with the core's record reader.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tolvik::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;  // base64 of the package's minisign signature file
};

constexpr auto tolvik_record(json::Tag<PlatformPackage>) {
  return json::record("PlatformPackage", json::field("url", &PlatformPackage::url),
                      json::field("signature", &PlatformPackage::signature));
}

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  json::Value platforms;  // keyed by platform; only this platform's entry is read
};

constexpr auto tolvik_record(json::Tag<Manifest>) {
  return json::record("Manifest", json::field("version", &Manifest::version),
                      json::field("notes", &Manifest::notes),
                      json::field("pub_date", &Manifest::pub_date),
                      json::field("platforms", &Manifest::platforms));
}

// Reads a manifest's text; fails with a Chinese text that carries the reader's message.
[[nodiscard]] std::expected<Manifest, std::string> read_manifest(std::string_view text);

// The manifest's package for `target` ("linux-x86_64"); fails with a Chinese text.
[[nodiscard]] std::expected<PlatformPackage, std::string> package_for(const Manifest& manifest,
                                                                      std::string_view target);

}  // namespace tolvik::updater
