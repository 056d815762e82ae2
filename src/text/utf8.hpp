// UTF-8 checking and repair, over ICU's UTF-8 macros.
#pragma once

#include <string>
#include <string_view>

namespace tolvik::text {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
[[nodiscard]] bool is_utf8(std::string_view s);

// `s` with each maximal ill-formed subsequence replaced by one U+FFFD, as most decoders do
// ("\xE2\x82" is one, "\x80\x80" two, "\xC0\x80" two: C0 never starts a valid sequence).
[[nodiscard]] std::string to_valid_utf8(std::string_view s);

}  // namespace tolvik::text
