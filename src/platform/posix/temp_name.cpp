/*
 * Forms names for files set aside and for temporary files, and recognizes the temporary ones by
 * their shape.
 */
#include "platform/temp_name.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "platform/random.hpp"

namespace tolvik::platform {

std::string aside_name(AsidePurpose purpose, std::uint64_t index, std::string_view name) {
  std::string_view word = purpose == AsidePurpose::Rename ? "tmp" : "undo";
  return fit_component(fmt::format("__tolvik_{}_{}__", word, index), name);
}

std::string random_temp_path(const std::string& dir, std::string_view prefix,
                             std::string_view suffix) {
  static std::atomic<std::uint32_t> counter{0};
  std::array<std::byte, 8> bytes{};
  std::uint64_t tag = 0;
  // Eight random bytes read big-endian make the tag. Without them the process id in the high half
  // is used, and the XOR with the counter keeps one process's names apart.
  if (random_bytes(bytes)) {
    for (auto b : bytes) tag = (tag << 8) | static_cast<std::uint8_t>(b);
  } else {
    tag = static_cast<std::uint64_t>(::getpid()) << 32;
  }
  tag ^= counter++;
  return join(dir, fmt::format("{}{:016x}{}", prefix, tag, suffix));
}

bool is_temp_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  constexpr std::size_t kDigits = 16;
  // Only prefix, exactly 16 lowercase hex digits and suffix match: with prefix ".t" and suffix
  // ".tmp", a name must be 22 bytes.
  if (name.size() != prefix.size() + kDigits + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  return name.substr(prefix.size(), kDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

}  // namespace tolvik::platform
