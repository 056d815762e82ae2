/*
 * Fills buffers from the system's random source and forms random version-4 UUIDs from it.
 */
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>
#include <string>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace tolvik::platform {

bool random_bytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string uuid_v4() {
  std::array<std::byte, 16> b{};
  if (!random_bytes(b)) {
    // The system source does not fail in practice; fall back rather than abort.
    std::random_device rd;
    for (auto& x : b) x = static_cast<std::byte>(rd());
  }
  // Sets the version nibble to 4 and the variant bits to 10: a byte 0xA7 at index 6 becomes 0x47,
  // and 0xFF at index 8 becomes 0xBF.
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", std::to_integer<unsigned>(b[i]));
  }
  return out;
}

}  // namespace tolvik::platform
