// The page's files as the program serves them: looked up by exact path, decompressed on
// serving, HTML pages under the content security policy.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/embedded.hpp"

namespace tolvik::framework {

struct Asset {
  std::string bytes;
  std::string mime_type;
  std::optional<std::string> csp;  // the policy header, for HTML pages
};

class AssetTable {
 public:
  AssetTable(std::span<const embedded::Entry> entries, std::string csp_with_script_src)
      : entries_(entries), csp_(std::move(csp_with_script_src)) {}

  // The file at `path` ("/" is the index page); nullopt when it is not in the table or its
  // stored bytes cannot be decompressed.
  [[nodiscard]] std::optional<Asset> get(std::string_view path) const;
  [[nodiscard]] std::span<const embedded::Entry> entries() const { return entries_; }

 private:
  std::span<const embedded::Entry> entries_;
  std::string csp_;
};

// The policy header of every HTML page: the configured directives, then a "script-src" with
// 'self' and the bridge script's hash source.
[[nodiscard]] std::string page_policy(std::string_view directives, std::string_view script_hash);

[[nodiscard]] std::string_view mime_type_of(std::string_view path);

}  // namespace tolvik::framework
