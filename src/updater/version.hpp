// Semantic versions as update feeds state them ("1.2.0", "2.0.0-beta.1+build.5"), and their
// order: a pre-release sorts below its release, build data is ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (a leading "v" allowed); nullopt when it is not one.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

[[nodiscard]] std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace tolvik::updater
