#include "image/image_op.hpp"

namespace tolvik::image {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A two-byte unsigned hexadecimal number (one leading "+" allowed); 255 when it is not one.
// A pair cut inside a multi-byte character holds a non-ASCII byte, so it falls back too.
std::uint8_t channel(std::string_view pair) {
  if (pair[0] == '+') pair.remove_prefix(1);
  int value = 0;
  for (char c : pair) {
    int d = hex_digit(c);
    if (d < 0) return 255;
    value = value * 16 + d;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

Rgba parse_color(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() < 6) return {255, 255, 255, 128};
  Rgba c{channel(text.substr(0, 2)), channel(text.substr(2, 2)), channel(text.substr(4, 2)), 255};
  if (text.size() >= 8) c.a = channel(text.substr(6, 2));
  return c;
}

}  // namespace tolvik::image
