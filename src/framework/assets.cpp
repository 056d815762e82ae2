/*
 * Serves the page's embedded files. get finds an entry by its exact path and Brotli-decompresses
 * it into a buffer of the entry's recorded raw size. It then labels the result with a MIME type
 * taken from the path's ending, and attaches the policy header only to HTML pages. page_policy
 * builds that header from the configured directives and the bridge script's hash.
 */
#include "framework/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace tolvik::framework {

// Example: directives "default-src 'self'" and hash H give "default-src 'self'; script-src 'self'
// H".
std::string page_policy(std::string_view directives, std::string_view script_hash) {
  std::string out(directives);
  out += "; script-src 'self' ";
  out += script_hash;
  return out;
}

std::string_view mime_type_of(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // Matching is by suffix and is case-sensitive; the first listed match wins, and any other
    // ending falls through to the generic binary type.
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

std::optional<Asset> AssetTable::get(std::string_view path) const {
  // The path is mapped before both the lookup and the ".html" test, so the index page also gets
  // the policy header.
  if (path == "/") path = "/index.html";
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const embedded::Entry& e) { return e.path == path; });
  if (it == entries_.end()) return std::nullopt;
  std::string raw(it->raw_size, '\0');
  std::size_t size = raw.size();
  // The decoder writes straight into the string. An output shorter than the recorded raw size
  // counts as a failure, like a decoder error, so a served asset always has exactly raw_size
  // bytes.
  if (BrotliDecoderDecompress(it->size, it->data, &size,
                              reinterpret_cast<std::uint8_t*>(raw.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != raw.size()) {
    return std::nullopt;
  }
  Asset asset{std::move(raw), std::string(mime_type_of(path)), std::nullopt};
  if (path.ends_with(".html")) asset.csp = csp_;
  return asset;
}

}  // namespace tolvik::framework
