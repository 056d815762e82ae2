/*
 * Runs an operation list over one decoded image, and separately predicts before decoding the most
 * pixel bytes that run will hold. apply_ops passes each operation to OpHandlers, which act on a
 * Canvas: resize, rotate and crop replace the working image, while the drawing operations share
 * one 8-bit RGBA copy that stays current until the next of those or the end of the list converts
 * it back. peak_bytes walks the same list with Footprint, which mirrors that switching between
 * layouts so the estimate follows the same conversions. In both walks a Resize at index 0 takes
 * its size from first_resize when one is given.
 */
#include "image/ops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

namespace tolvik::image {

namespace {

// Turns a scaled side into a pixel count: NaN and non-positive values give 0, values at or past
// 2^32 - 1 saturate, and the rest truncate, so 99.9 gives 99.
std::uint32_t to_side(double v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The message for an image whose pixels would exceed kPixelBudget; the leading "内存不足" marks the
// error kind.
std::string out_of_memory(const std::string& source, std::uint64_t w, std::uint64_t h) {
  return fmt::format("内存不足 {}: {} × {} 的图片超过 {} 字节的像素上限", source, w, h,
                     kPixelBudget);
}

// The working image, or its 8-bit RGBA pixels while drawing operations follow each other.
class Canvas {
 public:
  explicit Canvas(WorkingImage img) : img_(std::move(img)) {}

  // Converts only on the first call, so consecutive drawing operations share one conversion; a
  // failed conversion leaves the canvas as it was.
  [[nodiscard]] std::expected<RgbaPixels*, std::string> rgba() {
    if (!px_) {
      auto px = to_rgba8(img_);
      if (!px) return std::unexpected(px.error());
      px_ = std::move(*px);
      // The pixels live on in RGBA alone: the budget counts one copy, not both.
      img_.pixels = VipsRef();
    }
    return &*px_;
  }

  // Converts back only when a drawing operation left RGBA pixels, then drops them; on failure the
  // pixels stay.
  [[nodiscard]] std::expected<WorkingImage*, std::string> image() {
    if (px_) {
      auto back = from_rgba8(*px_);
      if (!back) return std::unexpected(back.error());
      img_ = std::move(*back);
      px_.reset();
    }
    return &img_;
  }

  // Reads the size from whichever layout currently holds the pixels.
  [[nodiscard]] Size size() const {
    return px_ ? Size{px_->width, px_->height} : Size{img_.width, img_.height};
  }

 private:
  WorkingImage img_;
  // Set from the first drawing operation until image() is called; while set, img_ holds no pixels.
  std::optional<RgbaPixels> px_;
};

}  // namespace

std::optional<Size> resize_target(const Resize& op, Size current) {
  if (!op.width && !op.height) return std::nullopt;
  std::uint32_t tw = op.width.value_or(current.width);
  std::uint32_t th = op.height.value_or(current.height);
  // Example: current 400×200 with only width 100. Without keep_aspect the result is 100×200; with
  // it, th stays 200, sx is 0.25, sy is 1, s is 0.25, giving 100×50.
  if (!op.keep_aspect) return Size{tw, th};
  double sx = static_cast<double>(tw) / current.width;
  double sy = static_cast<double>(th) / current.height;
  // A quotient that is not a number (0 / 0) takes no part in the comparison.
  double s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
  return Size{to_side(current.width * s), to_side(current.height * s)};
}

// The origin is clamped first so the subtractions cannot wrap: on 100×80, x 90 with width 50 gives
// width 10, and x 150 gives x 100 with width 0.
Rect crop_rect(const Crop& op, Size current) {
  Rect r;
  r.x = std::min(op.x, current.width);
  r.y = std::min(op.y, current.height);
  r.width = std::min(op.width, current.width - r.x);
  r.height = std::min(op.height, current.height - r.y);
  return r;
}

namespace {

// Saturates at the uint64 maximum instead of wrapping, so an oversized estimate stays oversized
// and is refused.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

// width × height × bands × bytes per sample, saturated at every step.
std::uint64_t pixel_bytes(Size s, std::uint64_t bands, std::uint64_t sample) {
  return sat_mul(sat_mul(sat_mul(s.width, s.height), bands), sample);
}

// The budget's walk through the operation list: what is held, and the most held at once.
class Footprint {
 public:
  // held_ starts with the decoded image at its real band count (at least one) and sample size, and
  // d.file_bytes counts beside it for the peak; only images made later use the capped layout.
  explicit Footprint(const DecodeInfo& d)
      : size_(d.size),
        // The working layouts: at most four channels, samples of at most four bytes.
        bands_(std::min(d.bands, 4)),
        sample_(std::min<std::uint32_t>(d.sample_bytes, 4)) {
    held_ = pixel_bytes(size_, static_cast<std::uint64_t>(std::max(d.bands, 1)), d.sample_bytes);
    at_once(d.file_bytes);
  }

  [[nodiscard]] Size size() const { return size_; }
  [[nodiscard]] std::uint64_t peak() const { return peak_; }

  // An operation that makes a new image of `next` size from the current one.
  void make(Size next) {
    to_image();
    std::uint64_t made = image_bytes(next);
    at_once(made);
    held_ = made;
    size_ = next;
  }

  // A view of part of the current image: it keeps the whole one alive.
  void view(Size part) {
    to_image();
    size_ = part;
  }

  // A drawing operation, needing `extra` bytes of its own beside the RGBA pixels.
  void draw(std::uint64_t extra) {
    if (!rgba_) {
      // The conversion's buffer and its copy, beside the image they come from.
      at_once(sat_mul(2, rgba()));
      held_ = rgba();
      rgba_ = true;
    }
    at_once(extra);
  }

  // The encoding: the image, the encoder's buffer and its copy.
  void encode() {
    to_image();
    at_once(sat_mul(2, image_bytes(size_)));
  }

 private:
  [[nodiscard]] std::uint64_t image_bytes(Size s) const { return pixel_bytes(s, bands_, sample_); }
  [[nodiscard]] std::uint64_t rgba() const { return pixel_bytes(size_, 4, 1); }

  // The image converted back from RGBA has four one-byte bands, so every later image is counted in
  // that layout; the peak counts the RGBA pixels and the new image together.
  void to_image() {
    if (!rgba_) return;
    bands_ = 4;
    sample_ = 1;
    at_once(image_bytes(size_));
    held_ = image_bytes(size_);
    rgba_ = false;
  }

  // `more` bytes beside what is held.
  void at_once(std::uint64_t more) { peak_ = std::max(peak_, sat_add(held_, more)); }

  Size size_;
  std::uint64_t bands_;
  std::uint64_t sample_;
  // Bytes alive between operations; a view does not lower it.
  std::uint64_t held_ = 0;
  std::uint64_t peak_ = 0;
  // True while drawing operations hold RGBA pixels, mirroring the Canvas's px_.
  bool rgba_ = false;
};

// Merges the lambdas below into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::uint64_t peak_bytes(const DecodeInfo& decoded, const std::vector<ImageOp>& ops,
                         std::optional<Size> first_resize, const MarkProbe& mark) {
  Footprint f(decoded);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::visit(Overloaded{
                   [&](const Resize& o) {
                     // The same index-0 rule as the Resize handler, so the estimate sizes the same
                     // target as the run.
                     auto target =
                         i == 0 && first_resize ? first_resize : resize_target(o, f.size());
                     if (target) f.make(*target);
                   },
                   [&](const Rotate& o) {
                     // Zero turns make nothing, as in the handler; odd quarter turns swap the
                     // sides, a half turn keeps them.
                     if (int q = quarter_turns(o.degrees); q != 0) {
                       f.make(q % 2 ? Size{f.size().height, f.size().width} : f.size());
                     }
                   },
                   [&](const Crop& o) {
                     Rect r = crop_rect(o, f.size());
                     f.view({r.width, r.height});
                   },
                   [&](const Watermark& o) {
                     // The rendered text, its 8-bit copy and the mask.
                     std::uint64_t chars = std::max<std::uint64_t>(o.text.size(), 1);
                     // Example: font size 20 and 5 text bytes give 20 × 20 × 5 = 2,000 bytes,
                     // tripled to 6,000.
                     f.draw(sat_mul(3, pixel_bytes({o.font_size, o.font_size}, chars, 1)));
                   },
                   [&](const ImageWatermark& o) {
                     std::uint64_t extra = 0;
                     // A mark that cannot be probed adds nothing here; otherwise its decoded
                     // pixels plus its RGBA conversion count as the drawing's extra.
                     if (auto m = mark ? mark(o.image_path) : std::nullopt) {
                       Footprint mark_alone(*m);
                       mark_alone.draw(0);
                       extra = mark_alone.peak();
                     }
                     f.draw(extra);
                   },
                   [&](const RoundCorner&) { f.draw(0); },
                   [&](const Border&) { f.draw(0); },
                   [](const Convert&) {},
                   [](const Compress&) {},
                   [](const StripExif&) {},
               },
               ops[i]);
  }
  f.encode();
  return f.peak();
}

// Rounds to whole degrees, saturates into int32 (NaN becomes 0), then takes the remainder, which
// keeps the sign: 450 gives 90 and one turn, 89.6 rounds to 90, and -90 stays -90, giving no turn.
int quarter_turns(float degrees) {
  double rounded = std::round(static_cast<double>(degrees));
  std::int32_t d;
  if (std::isnan(rounded)) {
    d = 0;
  } else if (rounded >= 2147483647.0) {
    d = std::numeric_limits<std::int32_t>::max();
  } else if (rounded <= -2147483648.0) {
    d = std::numeric_limits<std::int32_t>::min();
  } else {
    d = static_cast<std::int32_t>(rounded);
  }
  switch (d % 360) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

void for_each_placement(std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h,
                        std::string_view position,
                        const std::function<void(std::uint32_t, std::uint32_t)>& at) {
  if (position == "top-left") {
    // A fixed 10-pixel margin from the top and left edges.
    at(10, 10);
  } else if (position == "bottom-right") {
    at(W - w - 10, H - h - 10);
  } else if (position == "tile") {
    // 64-bit steps: a step of 2^32 - 1 + 20 must not wrap back into the image.
    const std::uint64_t sx = std::uint64_t{w} + 20, sy = std::uint64_t{h} + 20;
    // Tiles from the origin with a 20-pixel gap: w 100 on W 250 places at x 0, 120 and 240, the
    // last clipped by the caller.
    for (std::uint64_t y = 0; y < H; y += sy) {
      for (std::uint64_t x = 0; x < W; x += sx) {
        at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      }
    }
  } else {
    // Example: W 500 and w 100 give x 200.
    at((W - w) / 2, (H - h) / 2);
  }
}

namespace {

// Calls `pixel(dst, mx, my)` for every image pixel that a w × h item covers at each of its
// placements, with (mx, my) the position inside the item; the item is clipped at the edges.
template <class F>
void for_each_covered(RgbaPixels& px, std::uint32_t w, std::uint32_t h, std::string_view position,
                      F&& pixel) {
  // An empty item covers nothing, so its placements are never computed.
  if (w == 0 || h == 0) return;
  for_each_placement(px.width, px.height, w, h, position, [&](std::uint32_t x0, std::uint32_t y0) {
    // Placements that wrapped past the image are dropped here.
    if (x0 >= px.width || y0 >= px.height) return;
    // Sums in 64 bits so x0 + w cannot wrap before clipping to the image edge.
    auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(x0 + std::uint64_t{w}, px.width));
    auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(y0 + std::uint64_t{h}, px.height));
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) pixel(px.at(x, y), x - x0, y - y0);
    }
  });
}

}  // namespace

void draw_text(RgbaPixels& px, const TextMask& mask, Rgba color, std::string_view position) {
  const float ca = color.a / 255.0f;
  for_each_covered(px, mask.width, mask.height, position,
                   [&](std::uint8_t* p, std::uint32_t mx, std::uint32_t my) {
                     // Coverage times the colour's alpha gives the blend weight: mask 255 with
                     // alpha 128 gives about 0.502, so red 255 over 0 becomes 128.
                     float a =
                         mask.data[static_cast<std::size_t>(my) * mask.width + mx] / 255.0f * ca;
                     // Pixels with no coverage are left untouched.
                     if (a <= 0) return;
                     auto mix = [a](float src, float dst) {
                       return static_cast<std::uint8_t>(
                           std::clamp(src * a + dst * (1 - a) + 0.5f, 0.0f, 255.0f));
                     };
                     p[0] = mix(color.r, p[0]);
                     p[1] = mix(color.g, p[1]);
                     p[2] = mix(color.b, p[2]);
                     // Alpha blends toward fully opaque by the same weight.
                     p[3] = mix(255.0f, p[3]);
                   });
}

void draw_mark(RgbaPixels& px, const RgbaPixels& mark, std::string_view position, float opacity) {
  const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  for_each_covered(px, mark.width, mark.height, position,
                   [&](std::uint8_t* d, std::uint32_t mx, std::uint32_t my) {
                     const std::uint8_t* s = mark.at(mx, my);
                     for (int c = 0; c < 4; ++c) {
                       // Every channel, alpha included, is scaled, so the covered pixel is
                       // replaced rather than blended: opacity 0.5 turns 200 into 100.
                       d[c] = static_cast<std::uint8_t>(std::clamp(s[c] * o, 0.0f, 255.0f));
                     }
                   });
}

void round_corners(RgbaPixels& px, std::uint32_t radius) {
  const std::uint32_t W = px.width, H = px.height;
  // Limited to half of each side so the four corner squares cannot cross each other.
  const std::uint32_t r = std::min({radius, W / 2, H / 2});
  for (std::uint32_t y = 0; y < r; ++y) {
    for (std::uint32_t x = 0; x < r; ++x) {
      // Distance from the corner circle's centre at (r, r): with r 10 at pixel (0,0), dx and dy
      // are 10, 200 exceeds 100, so the pixel is cleared.
      std::uint32_t dx = r - x, dy = r - y;
      // Unsigned 32-bit, as the radius arithmetic has always been (r is at most 2^31).
      if (dx * dx + dy * dy > r * r) {
        // The top-left test is mirrored onto all four corners, each cleared to fully transparent
        // zero.
        for (auto [cx, cy] : {std::pair{x, y}, std::pair{W - 1 - x, y}, std::pair{x, H - 1 - y},
                              std::pair{W - 1 - x, H - 1 - y}}) {
          std::fill_n(px.at(cx, cy), 4, std::uint8_t{0});
        }
      }
    }
  }
}

void paint_border(RgbaPixels& px, std::uint32_t width, Rgba color) {
  const std::uint32_t b = std::min<std::uint32_t>(width, 50);
  const std::uint32_t W = px.width, H = px.height;
  const std::uint8_t c[4] = {color.r, color.g, color.b, color.a};
  for (std::uint32_t y = 0; y < H; ++y) {
    // min(b, H) keeps H - b from wrapping when the border is wider than the image; with H 30 and b
    // 50 every row is whole.
    bool whole_row = y < b || y >= H - std::min(b, H);
    for (std::uint32_t x = 0; x < W; ++x) {
      if (whole_row || x < b || x >= W - std::min(b, W)) std::copy_n(c, 4, px.at(x, y));
    }
  }
}

namespace {

using Step = std::expected<WorkingImage, std::string>;

// One operation on the canvas, one handler per operation type; a handler returns the error
// that ends the file's processing, or nothing.
class OpHandlers {
 public:
  // Keeps references to the canvas and the source name, so both must outlive the handlers, as they
  // do in apply_ops.
  OpHandlers(Canvas& canvas, const std::string& source, std::optional<Size> first_resize)
      : canvas_(canvas), source_(source), first_resize_(first_resize) {}

  // The position of the operation being applied in the list.
  void at(std::size_t index) { index_ = index; }

  std::optional<std::string> operator()(const Resize& o) {
    // first_resize_ applies only to a Resize at index 0; any later Resize sizes from the current
    // canvas.
    auto target = index_ == 0 && first_resize_ ? first_resize_ : resize_target(o, canvas_.size());
    if (!target) return std::nullopt;
    return with_image([&](const WorkingImage& cur) -> Step {
      // Checked against the pixel budget in the current image's bands and sample size before
      // resizing.
      if (!budgeted_bytes(target->width, target->height, cur.bands, bytes_per_sample(cur.format))) {
        return std::unexpected(out_of_memory(source_, target->width, target->height));
      }
      return failed_as_processing(resize(cur, *target));
    });
  }

  std::optional<std::string> operator()(const Rotate& o) {
    int q = quarter_turns(o.degrees);
    if (q == 0) return std::nullopt;
    return with_image(
        [&](const WorkingImage& cur) { return failed_as_processing(rotate(cur, q)); });
  }

  std::optional<std::string> operator()(const Crop& o) {
    return with_image([&](const WorkingImage& cur) {
      Rect r = crop_rect(o, {cur.width, cur.height});
      return failed_as_processing(crop(cur, r.x, r.y, r.width, r.height));
    });
  }

  std::optional<std::string> operator()(const Watermark& o) {
    Rgba c = parse_color(o.color);
    // A glyph box is about font_size high and wide; refuse sizes whose rendering alone would
    // exceed the pixel budget.
    std::uint64_t chars = std::max<std::uint64_t>(o.text.size(), 1);
    // Empty text skips the check; font size 100 with 10 text bytes checks a 1000×100 one-byte box.
    if (!o.text.empty() && !budgeted_bytes(std::uint64_t{o.font_size} * chars, o.font_size, 1, 1)) {
      return out_of_memory(source_, std::uint64_t{o.font_size} * chars, o.font_size);
    }
    return with_pixels([&](RgbaPixels& px) -> std::optional<std::string> {
      auto mask = render_text(o.text, o.font_size);
      if (!mask) return processing_failure(mask.error());
      draw_text(px, *mask, c, o.position);
      return std::nullopt;
    });
  }

  std::optional<std::string> operator()(const ImageWatermark& o) {
    // The mark is decoded and converted before the canvas is touched, so a mark that fails leaves
    // the image unconverted.
    auto mark = decode(o.image_path);
    if (!mark) return "水印图片加载失败: " + mark.error();
    auto mark_px = to_rgba8(*mark);
    if (!mark_px) return "水印图片加载失败: " + mark_px.error();
    return with_pixels([&](RgbaPixels& px) -> std::optional<std::string> {
      draw_mark(px, *mark_px, o.position, o.opacity);
      return std::nullopt;
    });
  }

  std::optional<std::string> operator()(const RoundCorner& o) {
    Size s = canvas_.size();
    // The same limit as round_corners; when it is zero no pixel would change, so the RGBA
    // conversion is skipped.
    if (std::min({o.radius, s.width / 2, s.height / 2}) == 0) return std::nullopt;
    return with_pixels([&](RgbaPixels& px) -> std::optional<std::string> {
      round_corners(px, o.radius);
      return std::nullopt;
    });
  }

  std::optional<std::string> operator()(const Border& o) {
    if (o.width == 0) return std::nullopt;
    return with_pixels([&](RgbaPixels& px) -> std::optional<std::string> {
      paint_border(px, o.width, parse_color(o.color));
      return std::nullopt;
    });
  }

  // These act on the output, not on the pixels.
  std::optional<std::string> operator()(const Convert&) { return std::nullopt; }
  std::optional<std::string> operator()(const Compress&) { return std::nullopt; }
  std::optional<std::string> operator()(const StripExif&) { return std::nullopt; }

  [[nodiscard]] std::string processing_failure(const std::string& why) const {
    return fmt::format("处理失败 {}: {}", source_, why);
  }

 private:
  // Wraps a codec error in the processing-failure message and passes a success through.
  [[nodiscard]] Step failed_as_processing(Step r) const {
    if (!r) return std::unexpected(processing_failure(r.error()));
    return r;
  }

  // Drawing operations work on RGBA pixels.
  template <class Draw>
  std::optional<std::string> with_pixels(Draw&& draw) {
    Size s = canvas_.size();
    // Checked as four one-byte bands, the RGBA layout, before converting.
    if (!budgeted_bytes(s.width, s.height, 4, 1)) {
      return out_of_memory(source_, s.width, s.height);
    }
    auto px = canvas_.rgba();
    if (!px) return processing_failure(px.error());
    return draw(**px);
  }

  // The others replace the working image.
  template <class Change>
  std::optional<std::string> with_image(Change&& change) {
    // Any RGBA pixels are converted back first; the result then replaces the canvas, releasing the
    // old image.
    auto cur = canvas_.image();
    if (!cur) return processing_failure(cur.error());
    auto next = change(**cur);
    // Errors from the change already carry their own prefix and pass through unchanged.
    if (!next) return next.error();
    canvas_ = Canvas(std::move(*next));
    return std::nullopt;
  }

  Canvas& canvas_;
  const std::string& source_;
  std::optional<Size> first_resize_;
  std::size_t index_ = 0;
};

}  // namespace

std::expected<WorkingImage, std::string> apply_ops(WorkingImage img,
                                                   const std::vector<ImageOp>& ops,
                                                   const std::string& source,
                                                   std::optional<Size> first_resize) {
  Canvas canvas(std::move(img));
  OpHandlers handlers(canvas, source, first_resize);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    handlers.at(i);
    // The first error ends the list; later operations do not run.
    if (auto error = std::visit(handlers, ops[i])) return std::unexpected(*error);
  }
  // A list that ends with a drawing operation still holds RGBA pixels, which are converted back
  // here.
  auto done = canvas.image();
  if (!done) return std::unexpected(handlers.processing_failure(done.error()));
  return std::move(**done);
}

}  // namespace tolvik::image
