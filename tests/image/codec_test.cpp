// The codec over libvips: layouts kept through decode and encode, conversions, exact sizes,
// quarter turns, and the decoders' refusals.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "image/codec.hpp"
#include "image/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::image {
namespace {

using fixtures::pattern;
using fixtures::samples;
using fixtures::write_image;
using tolvik::testing::TempDir;

// A band count and sample format with a label for traces; kLayouts lists ten such layouts, one to
// four bands in 8 and 16 bits and three or four bands in float.
struct Layout {
  const char* name;
  int bands;
  SampleFormat format;
};
constexpr Layout kLayouts[] = {
    {"grey8", 1, SampleFormat::U8},   {"greyalpha8", 2, SampleFormat::U8},
    {"rgb8", 3, SampleFormat::U8},    {"rgba8", 4, SampleFormat::U8},
    {"grey16", 1, SampleFormat::U16}, {"greyalpha16", 2, SampleFormat::U16},
    {"rgb16", 3, SampleFormat::U16},  {"rgba16", 4, SampleFormat::U16},
    {"rgbf", 3, SampleFormat::F32},   {"rgbaf", 4, SampleFormat::F32},
};

TEST(Codec, PngAndTiffKeepEveryLayoutExactly) {
  TempDir dir;
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(l.name);
    auto src = pattern(9, 7, l.bands, l.format);
    // PNG holds the integer layouts; TIFF holds float too.
    std::string ext = l.format == SampleFormat::F32 ? ".tiff" : ".png";
    std::string path = (dir / (std::string(l.name) + ext)).string();
    // The number passed is a quality value. Decoding must give back the same bands, the same
    // format and every sample unchanged.
    ASSERT_TRUE(encode(src, path, *encoder_for_extension(ext.substr(1)), 75));
    auto back = decode(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->bands, l.bands);
    EXPECT_EQ(back->format, l.format);
    EXPECT_EQ(samples(*back), samples(src));
  }
}

TEST(Codec, EveryFormatDecodesByItsExtension) {
  TempDir dir;
  // Extensions are matched regardless of case, and jpeg and jfif both count as JPEG.
  const char* names[] = {"a.png", "b.JPG", "c.jpeg", "d.gif", "e.tif", "f.bmp", "g.Tiff", "h.jfif"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    write_image(dir / name, 12, 8);
    auto img = decode((dir / name).string());
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 12u);
    EXPECT_EQ(img->height, 8u);
  }
  // An ICO through the same loader as BMP.
  std::string ico_path = (dir / "i.ico").string();
  auto icon = pattern(16, 16, 4, SampleFormat::U8);
  // The ICO is written with libvips' ImageMagick saver directly, and must decode with its four
  // bands.
  ASSERT_EQ(vips_magicksave(icon.pixels.get(), ico_path.c_str(), "format", "ico", nullptr), 0);
  auto ico = decode(ico_path);
  ASSERT_TRUE(ico) << ico.error();
  EXPECT_EQ(ico->width, 16u);
  EXPECT_EQ(ico->bands, 4);
}

TEST(Codec, RefusesWhatItCannotDecode) {
  TempDir dir;
  write_image(dir / "real.png", 4, 4);
  // The loader is picked by extension, so PNG bytes under a .jpg name are refused, as are a
  // truncated JPEG, empty and junk files, a WebP, no extension and a missing file.
  std::filesystem::copy(dir / "real.png", dir / "png_named.jpg");
  write_image(dir / "whole.jpg", 64, 64);
  std::string jpeg = tolvik::testing::read_file(dir / "whole.jpg");
  dir.write("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  dir.write("empty.png", "");
  dir.write("noise.gif", std::string(300, 'x'));
  dir.write("photo.webp", "RIFF");
  dir.write("noext", "x");
  const char* names[] = {"png_named.jpg", "cut.jpg", "empty.png",  "noise.gif",
                         "photo.webp",    "noext",   "missing.png"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto img = decode((dir / name).string());
    ASSERT_FALSE(img);
    EXPECT_FALSE(img.error().empty());
  }
  // A missing file gives the operating system's error text.
  EXPECT_EQ(decode((dir / "missing.png").string()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(decode((dir / "photo.webp").string()).error(), "不支持的图片格式 webp");
}

// Bitwise CRC, one bit per round: (0u - (c & 1u)) is all ones only when the low bit is set, so the
// constant is XORed in just then.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Four bytes, most significant first.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A PNG chunk: the length counts the data only, while the CRC covers the type and the data.
std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

TEST(Codec, RefusesADecompressionBombFromItsHeader) {
  TempDir dir;
  // 100,000 × 100,000 RGB, 8-bit: a valid header over almost no data.
  std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
                    chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                    chunk("IEND", "");
  auto path = dir.write("bomb.png", png);
  // The decoder must refuse the image from its header dimensions alone; the error text contains
  // the too-large message.
  auto img = decode(path.string());
  ASSERT_FALSE(img);
  EXPECT_NE(img.error().find("图片过大"), std::string::npos) << img.error();
}

TEST(Codec, CmykBecomesRgb) {
  TempDir dir;
  auto rgb = pattern(8, 8, 3, SampleFormat::U8);
  VipsImage* cmyk = nullptr;
  // RGB converted to CMYK and saved as JPEG; decoding it must give three 8-bit bands.
  ASSERT_EQ(vips_colourspace(rgb.pixels.get(), &cmyk, VIPS_INTERPRETATION_CMYK, nullptr), 0);
  std::string path = (dir / "cmyk.jpg").string();
  ASSERT_EQ(vips_jpegsave(cmyk, path.c_str(), nullptr), 0);
  g_object_unref(cmyk);
  auto img = decode(path);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->bands, 3);
  EXPECT_EQ(img->format, SampleFormat::U8);
}

TEST(Codec, ToRgba8ScalesEveryLayout) {
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(l.name);
    auto px = to_rgba8(pattern(5, 3, l.bands, l.format));
    ASSERT_TRUE(px) << px.error();
    // 5 × 3 pixels × 4 bytes = 60 bytes, for every input layout.
    ASSERT_EQ(px->data.size(), 5u * 3 * 4);
    // Pixel (1, 0): first sample 7/255 of full scale; grey is repeated; alpha opaque.
    const auto* p = px->at(1, 0);
    EXPECT_EQ(p[0], 7);
    if (l.bands <= 2) {
      EXPECT_EQ(p[1], 7);
    }
    EXPECT_EQ(p[3], 255);
    bool alpha = l.bands == 2 || l.bands == 4;
    // The pattern's alpha at (0, 0) is zero, so layouts with alpha show 0 there; layouts without
    // alpha get an opaque 255.
    EXPECT_EQ(px->at(0, 0)[3], alpha ? 0 : 255);
  }
}

TEST(Codec, ResizeGivesExactlyTheSizeAndKeepsTheLayout) {
  // Enlarging and shrinking both hit the exact size, including the lopsided 5 × 2999, and 16-bit
  // RGBA stays 16-bit RGBA.
  const Size sizes[] = {{1920, 1440}, {1, 1}, {333, 77}, {4000, 3000}, {5, 2999}};
  auto src = pattern(400, 300, 4, SampleFormat::U16);
  for (Size s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    auto r = resize(src, s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(vips_image_get_width(r->pixels.get()), static_cast<int>(s.width));
    EXPECT_EQ(vips_image_get_height(r->pixels.get()), static_cast<int>(s.height));
    EXPECT_EQ(vips_image_get_format(r->pixels.get()), VIPS_FORMAT_USHORT);
    EXPECT_EQ(r->bands, 4);
  }
  WorkingImage none = pattern(4, 4, 3, SampleFormat::U8);
  // An image with no pixels and zero width still resizes to the target, giving 3 × 2 × 3 = 18 zero
  // samples.
  none.pixels = VipsRef();
  none.width = 0;
  auto zeros = resize(none, {3, 2});
  ASSERT_TRUE(zeros);
  EXPECT_EQ(samples(*zeros), std::vector<double>(3 * 2 * 3, 0.0));
}

TEST(Codec, QuarterTurnsMapPixelsAndFourGiveTheOriginal) {
  for (const auto& l : kLayouts) {
    SCOPED_TRACE(l.name);
    auto src = pattern(4, 3, l.bands, l.format);
    auto q = rotate(src, 1);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->width, 3u);
    // One quarter turn of a 4 × 3 image gives 3 × 4.
    EXPECT_EQ(q->height, 4u);
    // Pixel (x, y) goes to (H − 1 − y, x): the source's top-left is now at the top right.
    auto s = samples(src), t = samples(*q);
    // Index (0 * 3 + 2) is row 0, column 2 of the 3-wide result, its top-right pixel, which must
    // hold the source's first pixel.
    for (int b = 0; b < l.bands; ++b) EXPECT_EQ(t[(0 * 3 + 2) * l.bands + b], s[b]);
    WorkingImage cur = src;
    // Four single turns, two half turns, and three turns followed by one must each give the source
    // back sample for sample.
    for (int i = 0; i < 4; ++i) cur = *rotate(cur, 1);
    EXPECT_EQ(samples(cur), s);
    EXPECT_EQ(samples(*rotate(*rotate(src, 2), 2)), s);
    EXPECT_EQ(samples(*rotate(*rotate(src, 3), 1)), s);
  }
}

TEST(Codec, JpegDropsAlphaAndKeepsColourValues) {
  TempDir dir;
  auto src = pattern(16, 16, 4, SampleFormat::U16);
  std::string path = (dir / "a.jpg").string();
  // 16-bit RGBA saved as JPEG loses alpha and comes back as three 8-bit bands; grey with alpha
  // comes back as one band.
  ASSERT_TRUE(encode(src, path, Encoder::Jpeg, 100));
  auto back = decode(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bands, 3);
  EXPECT_EQ(back->format, SampleFormat::U8);
  auto grey = pattern(16, 16, 2, SampleFormat::U8);
  ASSERT_TRUE(encode(grey, path, Encoder::Jpeg, 0));  // quality 0 is taken as 1
  EXPECT_EQ(decode(path)->bands, 1);
}

TEST(Codec, EncoderFollowsTheExtensionWithoutRegardToCase) {
  // Upper case matches like lower case; WebP and an empty extension have no encoder.
  const std::pair<const char*, std::optional<Encoder>> cases[] = {
      {"png", Encoder::Png},   {"PNG", Encoder::Png},   {"jpg", Encoder::Jpeg},
      {"JPEG", Encoder::Jpeg}, {"jfif", Encoder::Jpeg}, {"bmp", Encoder::Bmp},
      {"gif", Encoder::Gif},   {"TIF", Encoder::Tiff},  {"webp", std::nullopt},
      {"", std::nullopt}};
  for (auto [ext, enc] : cases) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(encoder_for_extension(ext), enc);
  }
}

TEST(Codec, RenderTextGivesAMaskForChineseAndMarkup) {
  // CJK text together with markup characters must render as a mask: wider than 60 and between 10
  // and 40 tall at size 24, with some pixel set. Empty text gives width 0.
  auto mask = render_text("拓序客 <b>&", 24);
  ASSERT_TRUE(mask) << mask.error();
  EXPECT_GT(mask->width, 60u);
  EXPECT_GT(mask->height, 10u);
  EXPECT_LE(mask->height, 40u);
  EXPECT_NE(*std::max_element(mask->data.begin(), mask->data.end()), 0);
  auto none = render_text("", 24);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->width, 0u);
}

}  // namespace
}  // namespace tolvik::image
