// The image codec: libvips behind a small interface. Decoders and encoders chosen by
// extension, the conversions between pixel layouts, the exact resize, quarter turns, crop and
// text rendering. Failures are the codec's error texts; nothing here throws.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _VipsImage VipsImage;

namespace tolvik::image {

// Decoded pixels above this many bytes are refused (decoding, and every operation's result).
inline constexpr std::uint64_t kPixelBudget = 512ull * 1024 * 1024;

// Starts libvips once per process (cache off, one libvips thread per batch worker).
// False when it cannot be started.
[[nodiscard]] bool start_codec();

// An owned reference to a libvips image.
class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* img) : img_(img) {}
  VipsRef(const VipsRef& other);
  VipsRef& operator=(const VipsRef& other);
  VipsRef(VipsRef&& other) noexcept : img_(other.img_) { other.img_ = nullptr; }
  VipsRef& operator=(VipsRef&& other) noexcept;
  ~VipsRef();

  [[nodiscard]] VipsImage* get() const { return img_; }
  explicit operator bool() const { return img_ != nullptr; }

 private:
  VipsImage* img_ = nullptr;
};

enum class SampleFormat { U8, U16, F32 };

[[nodiscard]] std::uint32_t bytes_per_sample(SampleFormat f);

// The working image: one of 8/16-bit grey, grey+alpha, RGB, RGBA, or float RGB/RGBA. An image
// without pixels (a side of 0) holds no libvips image but keeps its layout.
struct WorkingImage {
  VipsRef pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bands = 3;
  SampleFormat format = SampleFormat::U8;

  [[nodiscard]] bool empty() const { return width == 0 || height == 0; }
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Bytes that pixels of this size and layout take, or nullopt beyond kPixelBudget.
[[nodiscard]] std::optional<std::uint64_t> budgeted_bytes(std::uint64_t width, std::uint64_t height,
                                                          int bands, std::uint32_t sample_bytes);

// Called with the full size from the header; returns the smallest size the caller needs, so a
// JPEG may be decoded at 1/2, 1/4 or 1/8 scale while staying at least that large.
using ShrinkHint = std::function<std::optional<Size>(Size)>;

// What an image takes as it is decoded.
struct DecodeInfo {
  Size size;  // as decoded (a JPEG perhaps at a reduced scale)
  int bands = 0;
  std::uint32_t sample_bytes = 0;
  std::uint64_t file_bytes = 0;  // the encoded bytes, held while decoding
};

// Called just before the pixels are decoded; it may wait, or refuse with a message, which the
// decode then fails with.
using DecodeGate = std::function<std::optional<std::string>(const DecodeInfo& info)>;

// Opens and decodes `path` by its extension (case-insensitive): png/apng, jpg/jpeg/jfif,
// gif (first frame), tif/tiff, bmp and ico (first entry). Refuses before decoding when the
// header's pixels exceed kPixelBudget, and a file larger than kPixelBudget ("文件过大")
// before reading it. CMYK and other colour spaces become sRGB.
[[nodiscard]] std::expected<WorkingImage, std::string> decode(const std::string& path,
                                                              const ShrinkHint& hint = {},
                                                              const DecodeGate& gate = {});

// 8-bit RGBA pixels in rows, four bytes per pixel.
struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
    return data.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return data.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// The image's pixels converted to 8-bit RGBA (grey repeated, opaque alpha added, 16-bit
// scaled down, float 0..1 scaled to 0..255).
[[nodiscard]] std::expected<RgbaPixels, std::string> to_rgba8(const WorkingImage& img);
// A working image holding these pixels (8-bit RGBA).
[[nodiscard]] std::expected<WorkingImage, std::string> from_rgba8(const RgbaPixels& px);

// Resizes to exactly `size` with the Lanczos-3 kernel, keeping the layout. An image without
// pixels becomes a zero-filled image of the new size.
[[nodiscard]] std::expected<WorkingImage, std::string> resize(const WorkingImage& img, Size size);
// Turns clockwise by `quarters` (1, 2 or 3) quarter turns.
[[nodiscard]] std::expected<WorkingImage, std::string> rotate(const WorkingImage& img,
                                                              int quarters);
// The part of the image at (x, y) of the given size; the rectangle lies inside the image.
[[nodiscard]] std::expected<WorkingImage, std::string> crop(const WorkingImage& img,
                                                            std::uint32_t x, std::uint32_t y,
                                                            std::uint32_t width,
                                                            std::uint32_t height);

// A coverage mask (0..255) of `text` in the default sans font at `pixel_size` pixels.
struct TextMask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;
};
[[nodiscard]] std::expected<TextMask, std::string> render_text(std::string_view text,
                                                               std::uint32_t pixel_size);

enum class Encoder { Png, Jpeg, Bmp, Gif, Tiff };

// The encoder for an output extension, compared without regard to case.
[[nodiscard]] std::optional<Encoder> encoder_for_extension(std::string_view ext);

// The image encoded in memory without any metadata. JPEG gets 8-bit RGB or grey with the alpha
// dropped and `quality` 1..100; PNG and TIFF keep 16-bit layouts.
[[nodiscard]] std::expected<std::string, std::string> encode_to_memory(const WorkingImage& img,
                                                                       Encoder encoder,
                                                                       int quality);

// The encoded image written to `path` (created or replaced) through a temporary file.
[[nodiscard]] std::expected<void, std::string> encode(const WorkingImage& img,
                                                      const std::string& path, Encoder encoder,
                                                      int quality);

}  // namespace tolvik::image
