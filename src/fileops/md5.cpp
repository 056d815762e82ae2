/*
 * Computes MD5 over a byte stream in 64-byte blocks. update adds to the running length, keeps any
 * partial block in pending_ and passes whole blocks straight to blocks(), which mixes them into
 * the four state words. finish appends the padding byte, zeros and the bit length through update,
 * so the last block goes down the same path, then reads the state out little-endian and resets the
 * object for the next message.
 */
#include "fileops/md5.hpp"

#include <bit>
#include <cstring>

namespace tolvik::fileops {

namespace {

// memcpy avoids an unaligned or type-punned read; on a big-endian host the bytes are swapped so
// the word is always read little-endian.
inline std::uint32_t load_le(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// The RFC's auxiliary functions in forms that need fewer operations; G's two terms never
// share a bit, so they may be added.
inline std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // Where a bit of x is set this gives y's bit (z ^ y ^ z), otherwise z's bit: the same result as
  // (x & y) | (~x & z).
  return z ^ (x & (y ^ z));
}
inline std::uint32_t g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) + (y & ~z);
}
inline std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t i(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Adds the round function, the message word and the constant to a, rotates left by s and adds b;
// the callers rotate the register order (a, b, c, d then d, a, b, c) so that each step updates the
// next register.
#define TOLVIK_MD5_STEP(fn, a, b, c, d, x, s, t) \
  a += fn(b, c, d) + (x) + (t);                  \
  a = std::rotl(a, s) + b;

}  // namespace

void Md5::blocks(const std::byte* data, std::size_t count) {
  // The state is held in locals across all the blocks of this call and written back only once at
  // the end.
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (; count > 0; --count, data += 64) {
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = load_le(data + 4 * k);
    // Saved so that the block's result can be added to the state it started from.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    TOLVIK_MD5_STEP(f, a, b, c, d, x[0], 7, 0xd76aa478)
    TOLVIK_MD5_STEP(f, d, a, b, c, x[1], 12, 0xe8c7b756)
    TOLVIK_MD5_STEP(f, c, d, a, b, x[2], 17, 0x242070db)
    TOLVIK_MD5_STEP(f, b, c, d, a, x[3], 22, 0xc1bdceee)
    TOLVIK_MD5_STEP(f, a, b, c, d, x[4], 7, 0xf57c0faf)
    TOLVIK_MD5_STEP(f, d, a, b, c, x[5], 12, 0x4787c62a)
    TOLVIK_MD5_STEP(f, c, d, a, b, x[6], 17, 0xa8304613)
    TOLVIK_MD5_STEP(f, b, c, d, a, x[7], 22, 0xfd469501)
    TOLVIK_MD5_STEP(f, a, b, c, d, x[8], 7, 0x698098d8)
    TOLVIK_MD5_STEP(f, d, a, b, c, x[9], 12, 0x8b44f7af)
    TOLVIK_MD5_STEP(f, c, d, a, b, x[10], 17, 0xffff5bb1)
    TOLVIK_MD5_STEP(f, b, c, d, a, x[11], 22, 0x895cd7be)
    TOLVIK_MD5_STEP(f, a, b, c, d, x[12], 7, 0x6b901122)
    TOLVIK_MD5_STEP(f, d, a, b, c, x[13], 12, 0xfd987193)
    TOLVIK_MD5_STEP(f, c, d, a, b, x[14], 17, 0xa679438e)
    TOLVIK_MD5_STEP(f, b, c, d, a, x[15], 22, 0x49b40821)

    TOLVIK_MD5_STEP(g, a, b, c, d, x[1], 5, 0xf61e2562)
    TOLVIK_MD5_STEP(g, d, a, b, c, x[6], 9, 0xc040b340)
    TOLVIK_MD5_STEP(g, c, d, a, b, x[11], 14, 0x265e5a51)
    TOLVIK_MD5_STEP(g, b, c, d, a, x[0], 20, 0xe9b6c7aa)
    TOLVIK_MD5_STEP(g, a, b, c, d, x[5], 5, 0xd62f105d)
    TOLVIK_MD5_STEP(g, d, a, b, c, x[10], 9, 0x02441453)
    TOLVIK_MD5_STEP(g, c, d, a, b, x[15], 14, 0xd8a1e681)
    TOLVIK_MD5_STEP(g, b, c, d, a, x[4], 20, 0xe7d3fbc8)
    TOLVIK_MD5_STEP(g, a, b, c, d, x[9], 5, 0x21e1cde6)
    TOLVIK_MD5_STEP(g, d, a, b, c, x[14], 9, 0xc33707d6)
    TOLVIK_MD5_STEP(g, c, d, a, b, x[3], 14, 0xf4d50d87)
    TOLVIK_MD5_STEP(g, b, c, d, a, x[8], 20, 0x455a14ed)
    TOLVIK_MD5_STEP(g, a, b, c, d, x[13], 5, 0xa9e3e905)
    TOLVIK_MD5_STEP(g, d, a, b, c, x[2], 9, 0xfcefa3f8)
    TOLVIK_MD5_STEP(g, c, d, a, b, x[7], 14, 0x676f02d9)
    TOLVIK_MD5_STEP(g, b, c, d, a, x[12], 20, 0x8d2a4c8a)

    TOLVIK_MD5_STEP(h, a, b, c, d, x[5], 4, 0xfffa3942)
    TOLVIK_MD5_STEP(h, d, a, b, c, x[8], 11, 0x8771f681)
    TOLVIK_MD5_STEP(h, c, d, a, b, x[11], 16, 0x6d9d6122)
    TOLVIK_MD5_STEP(h, b, c, d, a, x[14], 23, 0xfde5380c)
    TOLVIK_MD5_STEP(h, a, b, c, d, x[1], 4, 0xa4beea44)
    TOLVIK_MD5_STEP(h, d, a, b, c, x[4], 11, 0x4bdecfa9)
    TOLVIK_MD5_STEP(h, c, d, a, b, x[7], 16, 0xf6bb4b60)
    TOLVIK_MD5_STEP(h, b, c, d, a, x[10], 23, 0xbebfbc70)
    TOLVIK_MD5_STEP(h, a, b, c, d, x[13], 4, 0x289b7ec6)
    TOLVIK_MD5_STEP(h, d, a, b, c, x[0], 11, 0xeaa127fa)
    TOLVIK_MD5_STEP(h, c, d, a, b, x[3], 16, 0xd4ef3085)
    TOLVIK_MD5_STEP(h, b, c, d, a, x[6], 23, 0x04881d05)
    TOLVIK_MD5_STEP(h, a, b, c, d, x[9], 4, 0xd9d4d039)
    TOLVIK_MD5_STEP(h, d, a, b, c, x[12], 11, 0xe6db99e5)
    TOLVIK_MD5_STEP(h, c, d, a, b, x[15], 16, 0x1fa27cf8)
    TOLVIK_MD5_STEP(h, b, c, d, a, x[2], 23, 0xc4ac5665)

    TOLVIK_MD5_STEP(i, a, b, c, d, x[0], 6, 0xf4292244)
    TOLVIK_MD5_STEP(i, d, a, b, c, x[7], 10, 0x432aff97)
    TOLVIK_MD5_STEP(i, c, d, a, b, x[14], 15, 0xab9423a7)
    TOLVIK_MD5_STEP(i, b, c, d, a, x[5], 21, 0xfc93a039)
    TOLVIK_MD5_STEP(i, a, b, c, d, x[12], 6, 0x655b59c3)
    TOLVIK_MD5_STEP(i, d, a, b, c, x[3], 10, 0x8f0ccc92)
    TOLVIK_MD5_STEP(i, c, d, a, b, x[10], 15, 0xffeff47d)
    TOLVIK_MD5_STEP(i, b, c, d, a, x[1], 21, 0x85845dd1)
    TOLVIK_MD5_STEP(i, a, b, c, d, x[8], 6, 0x6fa87e4f)
    TOLVIK_MD5_STEP(i, d, a, b, c, x[15], 10, 0xfe2ce6e0)
    TOLVIK_MD5_STEP(i, c, d, a, b, x[6], 15, 0xa3014314)
    TOLVIK_MD5_STEP(i, b, c, d, a, x[13], 21, 0x4e0811a1)
    TOLVIK_MD5_STEP(i, a, b, c, d, x[4], 6, 0xf7537e82)
    TOLVIK_MD5_STEP(i, d, a, b, c, x[11], 10, 0xbd3af235)
    TOLVIK_MD5_STEP(i, c, d, a, b, x[2], 15, 0x2ad7d2bb)
    TOLVIK_MD5_STEP(i, b, c, d, a, x[9], 21, 0xeb86d391)

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

#undef TOLVIK_MD5_STEP

// The length counts every byte given, including the padding that finish feeds in; finish reads it
// before padding and resets it afterwards.
void Md5::update(std::span<const std::byte> data) {
  length_ += data.size();
  const std::byte* p = data.data();
  std::size_t n = data.size();
  // A partial block left by an earlier call is filled first, for example 60 pending bytes plus 10
  // new ones: 4 complete the block, leaving 6 to go on.
  if (pending_size_ > 0) {
    std::size_t take = std::min(n, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    n -= take;
    // The new bytes were all taken without completing the block, so nothing else is left to do.
    if (pending_size_ < sizeof pending_) return;
    blocks(pending_, 1);
    pending_size_ = 0;
  }
  // Whole blocks go straight from the caller's data; with fewer than 64 bytes left the count is
  // zero and no block is processed.
  blocks(p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  std::memcpy(pending_, p, n);
  pending_size_ = n;
}

Md5::Digest Md5::finish() {
  // Taken before the padding passes through update, which would otherwise add the padding bytes to
  // the length.
  const std::uint64_t bits = length_ * 8;
  std::byte tail[72] = {};
  tail[0] = std::byte{0x80};
  // Pad to 56 bytes past a block boundary, then the length in bits, little-endian.
  std::size_t pad = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  for (int k = 0; k < 8; ++k) tail[pad + k] = static_cast<std::byte>(bits >> (8 * k));
  // After this the total length is a multiple of 64, so pending_size_ ends at zero and the last
  // block has been mixed into the state.
  update(std::span(tail, pad + 8));
  // Each state word gives four bytes, low byte first; the object is then reset to a fresh Md5, so
  // one instance can go straight on to a new digest.
  Digest out;
  for (int w = 0; w < 4; ++w) {
    for (int k = 0; k < 4; ++k) out[4 * w + k] = static_cast<std::uint8_t>(state_[w] >> (8 * k));
  }
  *this = Md5();
  return out;
}

}  // namespace tolvik::fileops
