// MD5 (RFC 1321), computed incrementally.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvik::fileops {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  // Folds more of the message into the state.
  void update(std::span<const std::byte> data);
  // Pads the message and returns its digest; the object then starts over.
  [[nodiscard]] Digest finish();

 private:
  void blocks(const std::byte* data, std::size_t count);

  std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint64_t length_ = 0;  // bytes so far
  std::byte pending_[64] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace tolvik::fileops
