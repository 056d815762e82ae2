// The operation list over a working image: a crop is clamped to the image, and a JPEG decoded
// at a reduced scale for a first Resize gives what a full decode and resize give.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/codec.hpp"
#include "image/fixtures.hpp"
#include "image/ops.hpp"
#include "image/worker.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::image {
namespace {

using fixtures::pattern;
using fixtures::samples;

TEST(ApplyOps, CropIsClampedToTheImage) {
  struct Case {
    Crop crop;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {{2, 1, 100, 100}, 8, 5},  // past the right and bottom edges: what is left
      {{0, 0, 3, 2}, 3, 2},      // inside
      {{9, 0, 5, 1}, 1, 1},      // one column left
      {{12, 0, 1, 1}, 0, 1},     // starting past the right edge: no columns
      {{3, 6, 4, 4}, 4, 0},      // starting at the bottom edge: no rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.crop.x << "," << c.crop.y);
    auto r = apply_ops(pattern(10, 6, 3, SampleFormat::U8), {c.crop}, "src.png", std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
  }
  // The clamped crop holds the source's pixels from (2, 1) on.
  auto src = samples(pattern(10, 6, 3, SampleFormat::U8));
  auto out = apply_ops(pattern(10, 6, 3, SampleFormat::U8), {Crop{2, 1, 100, 100}}, "src.png",
                       std::nullopt);
  ASSERT_TRUE(out);
  auto got = samples(*out);
  ASSERT_EQ(got.size(), 8u * 5 * 3);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(got[(y * 8 + x) * 3 + b], src[((y + 1) * 10 + x + 2) * 3 + b]);
      }
    }
  }
}

TEST(ProcessImage, JpegShrinkOnLoadMatchesAFullDecodeWithinASmallTolerance) {
  testing::TempDir dir;
  const auto path = (dir / "big.jpg").string();
  // A smooth picture (a small pattern enlarged), as photographs are; shrink-on-load differs
  // from a full decode mostly in the finest detail.
  auto smooth = resize(pattern(40, 30, 3, SampleFormat::U8), {1600, 1200});
  ASSERT_TRUE(smooth) << smooth.error();
  ASSERT_TRUE(encode(*smooth, path, *encoder_for_extension("jpg"), 95));
  const Resize resize{400, 300, false};

  auto full = decode(path);
  ASSERT_TRUE(full) << full.error();
  auto expected = apply_ops(std::move(*full), {resize}, path, std::nullopt);
  ASSERT_TRUE(expected) << expected.error();

  // What the worker does: the decoder may shrink by a power of two towards the target.
  std::optional<Size> first;
  auto shrunk = decode(path, [&](Size whole) {
    first = resize_target(resize, whole);
    return first;
  });
  ASSERT_TRUE(shrunk) << shrunk.error();
  EXPECT_LT(shrunk->width, 1600u);  // the shortcut was taken
  auto got = apply_ops(std::move(*shrunk), {resize}, path, first);
  ASSERT_TRUE(got) << got.error();

  ASSERT_EQ(got->width, 400u);
  ASSERT_EQ(got->height, 300u);
  auto a = samples(*expected), b = samples(*got);
  ASSERT_EQ(a.size(), b.size());
  double total = 0, worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    double d = std::abs(a[i] - b[i]);
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LT(total / static_cast<double>(a.size()), 3.0);  // mean difference, of 255
  EXPECT_LT(worst, 64.0);
}

}  // namespace
}  // namespace tolvik::image
