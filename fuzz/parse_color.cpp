// parse_color takes any text the page or a recipe holds; a full "#RRGGBBAA" must read exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/image_op.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto color = tolvik::image::parse_color(text);
  if (size >= 4) {
    // The same four bytes spelled as "#RRGGBBAA" give them back.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string spelled = "#";
    for (int i = 0; i < 4; ++i) {
      spelled += kHex[data[i] >> 4];
      spelled += kHex[data[i] & 15];
    }
    auto exact = tolvik::image::parse_color(spelled);
    if (exact != tolvik::image::Rgba{data[0], data[1], data[2], data[3]}) std::abort();
  }
  (void)color;
  return 0;
}
