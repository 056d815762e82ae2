// The image operations as the page sends them (one record per operation, read and written
// by the JSON layer), and the colour text two of them carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace tolvik::image {

// A side left out keeps the current one; with neither side set the operation changes nothing, and
// keep_aspect scales both sides by the smaller of the two ratios.
struct Resize {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool keep_aspect = false;
};
// Each record maps the named JSON fields onto the members, and tagged_as gives the operation's tag
// text that the ImageOp variant is read by.
constexpr auto tolvik_record(json::Tag<Resize>) {
  return json::record("Resize", json::field("width", &Resize::width),
                      json::field("height", &Resize::height),
                      json::field("keep_aspect", &Resize::keep_aspect))
      .tagged_as("resize");
}

// The first Convert in the list sets the output extension; its quality, when present and met
// before any Compress, becomes the encoding quality.
struct Convert {
  std::string format;
  std::optional<std::uint8_t> quality;
};
constexpr auto tolvik_record(json::Tag<Convert>) {
  return json::record("Convert", json::field("format", &Convert::format),
                      json::field("quality", &Convert::quality))
      .tagged_as("convert");
}

// Leaves the pixels alone; it only sets the encoding quality when no Convert with a quality comes
// before it, and with neither the quality is 75.
struct Compress {
  std::uint8_t quality = 0;
};
constexpr auto tolvik_record(json::Tag<Compress>) {
  return json::record("Compress", json::field("quality", &Compress::quality)).tagged_as("compress");
}

// Only whole-degree values that round to 90, 180 or 270 after taking the signed remainder by 360
// turn the image: 450 gives one turn, while 45 and -90 give none.
struct Rotate {
  float degrees = 0;
};
constexpr auto tolvik_record(json::Tag<Rotate>) {
  return json::record("Rotate", json::field("degrees", &Rotate::degrees)).tagged_as("rotate");
}

// Carries no fields and changes no pixels.
struct StripExif {};
constexpr auto tolvik_record(json::Tag<StripExif>) {
  return json::record("StripExif").tagged_as("strip_exif");
}

// color goes through parse_color, position through for_each_placement, and font_size with the
// text's byte length also sizes the pixel-budget checks.
struct Watermark {
  std::string text;
  std::uint32_t font_size = 0;
  std::string color;
  std::string position;
};
constexpr auto tolvik_record(json::Tag<Watermark>) {
  return json::record("Watermark", json::field("text", &Watermark::text),
                      json::field("font_size", &Watermark::font_size),
                      json::field("color", &Watermark::color),
                      json::field("position", &Watermark::position))
      .tagged_as("watermark");
}

// The file at image_path is decoded again for each image processed; opacity is clamped to 0..1,
// with NaN drawn as 0.
struct ImageWatermark {
  std::string image_path;
  std::string position;
  float opacity = 0;
};
constexpr auto tolvik_record(json::Tag<ImageWatermark>) {
  return json::record("ImageWatermark", json::field("image_path", &ImageWatermark::image_path),
                      json::field("position", &ImageWatermark::position),
                      json::field("opacity", &ImageWatermark::opacity))
      .tagged_as("image_watermark");
}

// The radius is limited to half the shorter side, and a limit of zero skips the operation
// entirely.
struct RoundCorner {
  std::uint32_t radius = 0;
};
constexpr auto tolvik_record(json::Tag<RoundCorner>) {
  return json::record("RoundCorner", json::field("radius", &RoundCorner::radius))
      .tagged_as("round_corner");
}

// The width is capped at 50 pixels when painted; a width of zero skips the operation.
struct Border {
  std::uint32_t width = 0;
  std::string color;
};
constexpr auto tolvik_record(json::Tag<Border>) {
  return json::record("Border", json::field("width", &Border::width),
                      json::field("color", &Border::color))
      .tagged_as("border");
}

// Clamped by crop_rect, so a rectangle reaching past the edge keeps only the part inside, possibly
// nothing.
struct Crop {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
constexpr auto tolvik_record(json::Tag<Crop>) {
  return json::record("Crop", json::field("x", &Crop::x), json::field("y", &Crop::y),
                      json::field("width", &Crop::width), json::field("height", &Crop::height))
      .tagged_as("crop");
}

using ImageOp = std::variant<Resize, Convert, Compress, Rotate, StripExif, Watermark,
                             ImageWatermark, RoundCorner, Border, Crop>;
constexpr auto tolvik_tagged(json::Tag<ImageOp>) {
  return json::tagged<ImageOp>("ImageOp", "type", false);
}

// One 8-bit RGBA pixel value.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads a colour text ("#RRGGBB" or "#RRGGBBAA"; fewer than six digits give half-transparent
// white, a pair that is not hexadecimal gives 255). Cannot fail.
[[nodiscard]] Rgba parse_color(std::string_view text);

}  // namespace tolvik::image
