// Small generated images for the image tests, written with libvips in every layout.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/codec.hpp"

namespace tolvik::image::fixtures {

// A w × h image whose sample at (x, y, band) is a pattern of its position, in the given
// layout; alpha bands are fully opaque except at (0, 0).
inline WorkingImage pattern(std::uint32_t w, std::uint32_t h, int bands, SampleFormat f) {
  (void)start_codec();
  const std::size_t n = static_cast<std::size_t>(w) * h * bands;
  const bool has_alpha = bands == 2 || bands == 4;
  std::vector<std::uint8_t> bytes(n * bytes_per_sample(f));
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int b = 0; b < bands; ++b) {
        std::size_t i = (static_cast<std::size_t>(y) * w + x) * bands + b;
        bool alpha = has_alpha && b == bands - 1;
        double v =
            alpha ? (x == 0 && y == 0 ? 0.0 : 1.0) : ((x * 7 + y * 13 + b * 50) % 256) / 255.0;
        if (f == SampleFormat::U8) {
          bytes[i] = static_cast<std::uint8_t>(v * 255 + 0.5);
        } else if (f == SampleFormat::U16) {
          reinterpret_cast<std::uint16_t*>(bytes.data())[i] =
              static_cast<std::uint16_t>(v * 65535 + 0.5);
        } else {
          reinterpret_cast<float*>(bytes.data())[i] = static_cast<float>(v);
        }
      }
    }
  }
  VipsBandFormat vf = f == SampleFormat::U8    ? VIPS_FORMAT_UCHAR
                      : f == SampleFormat::U16 ? VIPS_FORMAT_USHORT
                                               : VIPS_FORMAT_FLOAT;
  VipsImage* raw = vips_image_new_from_memory_copy(bytes.data(), bytes.size(), static_cast<int>(w),
                                                   static_cast<int>(h), bands, vf);
  VipsInterpretation interp =
      f == SampleFormat::F32 ? VIPS_INTERPRETATION_MULTIBAND
      : f == SampleFormat::U16
          ? (bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16)
          : (bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  VipsImage* tagged = nullptr;
  vips_copy(raw, &tagged, "interpretation", interp, nullptr);
  g_object_unref(raw);
  WorkingImage img;
  img.pixels = VipsRef(tagged);
  img.width = w;
  img.height = h;
  img.bands = bands;
  img.format = f;
  return img;
}

// Writes a pattern image to `path` in the format its extension names.
inline void write_image(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                        int bands = 3, SampleFormat f = SampleFormat::U8, int quality = 90) {
  auto enc = encoder_for_extension(path.extension().string().substr(1));
  if (!enc) std::abort();
  if (!encode(pattern(w, h, bands, f), path.string(), *enc, quality)) std::abort();
}

// Every sample of an image, as doubles, row by row.
inline std::vector<double> samples(const WorkingImage& img) {
  VipsImage* d = nullptr;
  vips_cast(img.pixels.get(), &d, VIPS_FORMAT_DOUBLE, nullptr);
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(d, &size);
  g_object_unref(d);
  std::vector<double> out(static_cast<double*>(mem),
                          static_cast<double*>(mem) + size / sizeof(double));
  g_free(mem);
  return out;
}

}  // namespace tolvik::image::fixtures
