/*
 * Checks and repairs UTF-8 by finding the length of the longest well-formed prefix, skipping eight
 * ASCII bytes at a time and decoding other bytes with ICU's U8_NEXT. is_utf8 compares that length
 * with the whole string; to_valid_utf8 copies the prefix unchanged, then walks the rest, replacing
 * each sequence U8_NEXT rejects with U+FFFD.
 */
#include "text/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tolvik::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed prefix of `s`.
std::size_t valid_prefix(std::string_view s) {
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    // Eight bytes at a time while they are all ASCII: nearly every path and name is.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // U8_NEXT gives a negative c for an ill-formed sequence after moving i past it, so the saved
    // start is the prefix length.
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return s.size();
}

}  // namespace

bool is_utf8(std::string_view s) { return valid_prefix(s) == s.size(); }

std::string to_valid_utf8(std::string_view s) {
  std::size_t good = valid_prefix(s);
  if (good == s.size()) return std::string(s);
  std::string out(s.substr(0, good));
  out.reserve(s.size() + 8);
  const auto n = static_cast<int32_t>(s.size());
  auto i = static_cast<int32_t>(good);
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) {
      // One replacement per rejected sequence.
      out += kReplacement;
    } else {
      out.append(s.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace tolvik::text
