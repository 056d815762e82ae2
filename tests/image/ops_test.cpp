// Size, turn and placement arithmetic, and the drawing operations on RGBA pixels.
#include <gtest/gtest.h>

#include "image/ops.hpp"

namespace tolvik::image {
namespace {

// Builds a w × h image with every pixel set to c, appended pixel by pixel in row order; the count
// is taken in size_t so w·h cannot wrap in 32 bits.
RgbaPixels filled(std::uint32_t w, std::uint32_t h, Rgba c) {
  RgbaPixels px{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    px.data.insert(px.data.end(), {c.r, c.g, c.b, c.a});
  return px;
}

// Copies the four samples at the pointer px.at gives, so pixels compare as whole Rgba values.
Rgba at(const RgbaPixels& px, std::uint32_t x, std::uint32_t y) {
  const auto* p = px.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The bounding box of pixels that differ from `base`: x0, y0, x1, y1 (exclusive), or all 0.
std::array<std::uint32_t, 4> changed_box(const RgbaPixels& px, Rgba base) {
  // The minimums start at the far edges and the maximums at 0, so the first differing pixel sets
  // all four; 30 × 40 black pixels with text from (10, 10), clipped at the right, end at 10, 10,
  // 30, 34.
  std::array<std::uint32_t, 4> box{px.width, px.height, 0, 0};
  for (std::uint32_t y = 0; y < px.height; ++y) {
    for (std::uint32_t x = 0; x < px.width; ++x) {
      if (at(px, x, y) == base) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
             std::max(box[3], y + 1)};
    }
  }
  // Any differing pixel makes box[2] at least 1, so 0 there means no pixel differed.
  return box[2] == 0 ? std::array<std::uint32_t, 4>{0, 0, 0, 0} : box;
}

TEST(ResizeTarget, KeepsAspectAndNeverEnlargesOnOneSide) {
  struct Case {
    std::optional<std::uint32_t> w, h;
    bool keep;
    std::optional<Size> expected;
  };
  // All against a 4000 × 3000 source: width 800 alone gives 3000 × 800 / 4000 = 600 high, an 800 ×
  // 800 box with aspect still ends 800 × 600, 8000 stays 4000 × 3000, and an absent side without
  // aspect keeps the source's 4000.
  const Case cases[] = {
      {800, std::nullopt, true, Size{800, 600}},
      {800, 800, true, Size{800, 600}},
      {800, 800, false, Size{800, 800}},
      {8000, std::nullopt, true, Size{4000, 3000}},
      {std::nullopt, std::nullopt, true, std::nullopt},
      {std::nullopt, 300, false, Size{4000, 300}},
      {0, std::nullopt, true, Size{0, 0}},
      {1920, std::nullopt, true, Size{1920, 1440}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.w.value_or(0) << "x" << c.h.value_or(0) << " " << c.keep);
    auto t = resize_target(Resize{c.w, c.h, c.keep}, {4000, 3000});
    ASSERT_EQ(t.has_value(), c.expected.has_value());
    if (t) {
      EXPECT_EQ(t->width, c.expected->width);
      EXPECT_EQ(t->height, c.expected->height);
    }
  }
  // 0 ÷ 0 is not a number and takes no part: only the given side counts.
  auto empty = resize_target(Resize{5, std::nullopt, true}, {0, 0});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->width, 0u);
}

TEST(QuarterTurns, RoundsWrapsAndIgnoresOtherAngles) {
  // 89.6 and 269.5 count as 90 and 270 but 89.4 does not; 450 wraps to 90; negative angles, 45 and
  // 1e30 give 0.
  const std::pair<float, int> cases[] = {{90, 1},    {180, 2},   {270, 3},   {450, 1}, {89.6f, 1},
                                         {89.4f, 0}, {-90, 0},   {-270, 0},  {0, 0},   {360, 0},
                                         {45, 0},    {1e30f, 0}, {269.5f, 3}};
  for (auto [deg, q] : cases) {
    SCOPED_TRACE(deg);
    EXPECT_EQ(quarter_turns(deg), q);
  }
}

TEST(Placement, PositionsWrapOutsideWhenTheyDoNotFit) {
  auto places = [](std::uint32_t W, std::uint32_t H, std::uint32_t w, std::uint32_t h,
                   std::string_view pos) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for_each_placement(W, H, w, h, pos, [&](std::uint32_t x, std::uint32_t y) {
      out.push_back({x, y});
    });
    return out;
  };
  using P = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // Centre is ((100 − 36) / 2, (100 − 24) / 2) = (32, 38); the corners keep a 10-pixel margin, so
  // bottom-right is (100 − 36 − 10, 100 − 24 − 10) = (54, 66).
  EXPECT_EQ(places(100, 100, 36, 24, "center"), (P{{32, 38}}));
  EXPECT_EQ(places(100, 100, 36, 24, "top-left"), (P{{10, 10}}));
  EXPECT_EQ(places(100, 100, 36, 24, "bottom-right"), (P{{54, 66}}));
  // Tiles step by the mark size plus 20, so 50 across and 30 down, and stop once the next start
  // reaches the image's edge.
  EXPECT_EQ(places(100, 50, 30, 10, "tile"), (P{{0, 0}, {50, 0}, {0, 30}, {50, 30}}));
  // Too wide for a 30-pixel image: the difference wraps beyond the image.
  EXPECT_GE(places(30, 100, 36, 24, "center")[0].first, 30u);
  EXPECT_GE(places(30, 100, 36, 24, "bottom-right")[0].first, 30u);
}

TEST(DrawText, BlendsTheColourThroughTheMaskAndClipsAtTheEdge) {
  RgbaPixels px = filled(30, 40, {0, 0, 0, 255});
  TextMask mask{36, 24, std::vector<std::uint8_t>(36 * 24, 255)};
  mask.data[0] = 0;  // uncovered: stays as it was
  // Top-left puts the mask at (10, 10); in 30 × 40 it is clipped after x = 29, and white at alpha
  // 128 over black gives 128.
  draw_text(px, mask, {255, 255, 255, 128}, "top-left");
  EXPECT_EQ(at(px, 10, 10), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 11, 10), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(at(px, 29, 33), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(changed_box(px, {0, 0, 0, 255}), (std::array<std::uint32_t, 4>{10, 10, 30, 34}));

  RgbaPixels clear = filled(100, 100, {0, 0, 0, 0});
  draw_text(clear, mask, {255, 0, 0, 255}, "center");
  EXPECT_EQ(at(clear, 33, 38), (Rgba{255, 0, 0, 255}));
  // Centred in 100 × 100 the mask covers (32, 38) to (68, 62); its uncovered first pixel does not
  // shrink the box, as the pixels beside it changed.
  EXPECT_EQ(changed_box(clear, {0, 0, 0, 0}), (std::array<std::uint32_t, 4>{32, 38, 68, 62}));
}

TEST(DrawMark, ReplacesPixelsWithTheMarkScaledByOpacity) {
  RgbaPixels px = filled(50, 50, {10, 20, 30, 255});
  RgbaPixels mark = filled(20, 20, {255, 255, 255, 255});
  draw_mark(px, mark, "bottom-right", 0.5f);
  // Bottom-right puts the 20 × 20 mark at 50 − 20 − 10 = 20; every sample, alpha too, becomes 255
  // × 0.5 = 127.5, which comes out as 127, replacing the old pixel rather than blending.
  EXPECT_EQ(at(px, 20, 20), (Rgba{127, 127, 127, 127}));
  EXPECT_EQ(changed_box(px, {10, 20, 30, 255}), (std::array<std::uint32_t, 4>{20, 20, 40, 40}));
  draw_mark(px, mark, "top-left", 7.0f);  // limited to 1
  EXPECT_EQ(at(px, 10, 10), (Rgba{255, 255, 255, 255}));
}

TEST(RoundCorners, ClearsOutsideTheRadius) {
  RgbaPixels one = filled(10, 10, {1, 2, 3, 255});
  // A radius of 1 clears only the four corner pixels; (1, 0) keeps its colour.
  round_corners(one, 1);
  for (auto [x, y] : {std::pair{0u, 0u}, {9u, 0u}, {0u, 9u}, {9u, 9u}})
    EXPECT_EQ(at(one, x, y), (Rgba{}));
  EXPECT_EQ(changed_box(one, {1, 2, 3, 255}), (std::array<std::uint32_t, 4>{0, 0, 10, 10}));
  EXPECT_EQ(at(one, 1, 0), (Rgba{1, 2, 3, 255}));

  RgbaPixels wide = filled(300, 200, {1, 2, 3, 255});
  round_corners(wide, 500);  // r = 100
  EXPECT_EQ(at(wide, 0, 0), (Rgba{}));
  EXPECT_EQ(at(wide, 29, 29), (Rgba{}));              // 71² + 71² > 100²
  EXPECT_EQ(at(wide, 30, 30), (Rgba{1, 2, 3, 255}));  // 70² + 70² < 100²
  // (100, 0) lies past the corner square of side 100, so it is kept.
  EXPECT_EQ(at(wide, 100, 0), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(at(wide, 299, 199), (Rgba{}));
}

TEST(PaintBorder, PaintsAtMostFiftyPixels) {
  RgbaPixels px = filled(200, 150, {0, 0, 0, 255});
  // A width of 80 is cut to 50: columns 0–49 and from 150, and rows 0–49 and from 100, turn red.
  paint_border(px, 80, {255, 0, 0, 255});
  EXPECT_EQ(at(px, 49, 75), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 50, 75), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(px, 150, 100), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(px, 149, 99), (Rgba{0, 0, 0, 255}));
  RgbaPixels small = filled(60, 60, {0, 0, 0, 255});
  // On 60 × 60 the 50-pixel bands from each side overlap, so every pixel takes the colour and
  // nothing differs from it.
  paint_border(small, 80, {1, 1, 1, 1});
  EXPECT_EQ(changed_box(small, {1, 1, 1, 1}), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tolvik::image
