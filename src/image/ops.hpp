// Applying an operation list to one working image: the size, turn and crop arithmetic, and
// the drawing operations on 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/codec.hpp"
#include "image/image_op.hpp"

namespace tolvik::image {

// The size a Resize gives an image of `current` size; nullopt when it changes nothing.
[[nodiscard]] std::optional<Size> resize_target(const Resize& op, Size current);

// Clockwise quarter turns (1..3) for "degrees", or 0 when the rotation changes nothing.
[[nodiscard]] int quarter_turns(float degrees);

// Calls `at(x0, y0)` for every placement of a w × h item on a W × H image: "top-left",
// "bottom-right", "tile", anything else centred. Differences wrap in unsigned 32-bit
// arithmetic, so an item that does not fit lands beyond the image and draws nothing.
void for_each_placement(std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h,
                        std::string_view position,
                        const std::function<void(std::uint32_t, std::uint32_t)>& at);

// Blends `color` over the pixels through the text's coverage mask, at each placement.
void draw_text(RgbaPixels& px, const TextMask& mask, Rgba color, std::string_view position);
// Replaces the covered pixels by the mark's pixels scaled by `opacity` (0..1).
void draw_mark(RgbaPixels& px, const RgbaPixels& mark, std::string_view position, float opacity);
// Clears the pixels outside the rounded corners of the given radius (limited to half a side).
void round_corners(RgbaPixels& px, std::uint32_t radius);
// Paints the outer `width` pixels (at most 50) of every side with `color`.
void paint_border(RgbaPixels& px, std::uint32_t width, Rgba color);

// The part of an image of `current` size that a Crop keeps, clamped to the image.
struct Rect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
[[nodiscard]] Rect crop_rect(const Crop& op, Size current);

// What an image watermark's file decodes to; nullopt when it cannot be read (the operation then
// fails on its own).
using MarkProbe = std::function<std::optional<DecodeInfo>(const std::string& path)>;

// The most bytes that processing an image, decoded as `decoded` says, through `ops` holds at
// once: the pixels of the images each operation reads and makes, the drawing operations' RGBA
// copies and the encoded output. Saturates instead of wrapping.
[[nodiscard]] std::uint64_t peak_bytes(const DecodeInfo& decoded, const std::vector<ImageOp>& ops,
                                       std::optional<Size> first_resize, const MarkProbe& mark);

// The operations applied in list order. `first_resize` overrides the size of a Resize that
// opens the list (it was computed from the full-size header before a reduced-scale decode).
// Fails with the message after the error kind's prefix: "内存不足 …", "水印图片加载失败: …".
[[nodiscard]] std::expected<WorkingImage, std::string> apply_ops(
    WorkingImage img, const std::vector<ImageOp>& ops, const std::string& source,
    std::optional<Size> first_resize = std::nullopt);

}  // namespace tolvik::image
