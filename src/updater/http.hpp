// Fetching over HTTP(S) for the updater: only https addresses (plain http only to this machine's
// loopback addresses), redirects followed only to https, bounded sizes and timeouts. Failures
// are Chinese texts for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvik::updater::http {

struct Limits {
  std::chrono::milliseconds connect_timeout{15'000};
  // A transfer that moves no byte for this long is given up.
  std::chrono::milliseconds stall_timeout{30'000};
  // A body that comes slower than `min_rate` bytes a second over `slow_window` is given up:
  // a trickle of bytes never trips the stall timeout.
  std::uint64_t min_rate = 1024;
  std::chrono::milliseconds slow_window{30'000};
  // The whole request, redirects included; zero for no limit.
  std::chrono::milliseconds total_timeout{0};
  // Refused as soon as more arrives.
  std::uint64_t max_bytes = 0;
};

struct Sink {
  // Once, when the response's body begins, with the length the server announced.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  // Each piece of the body; a text stops the transfer and becomes its error.
  std::function<std::optional<std::string>(std::span<const char> piece)> on_data;
};

// Succeeds for an https address, or an http one whose host is a loopback address.
[[nodiscard]] std::expected<void, std::string> check_address(std::string_view url);

// GETs `url` into `sink`. The final response must be 200 (the status code is returned);
// 204 is returned too, with no body.
[[nodiscard]] std::expected<long, std::string> get(const std::string& url, const Limits& limits,
                                                   const Sink& sink);

}  // namespace tolvik::updater::http
