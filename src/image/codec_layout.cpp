// The codec's parts that need no libvips of their own, shared by the program and the codec
// module: each side takes and drops image references its own way (ref_image, unref_image).
#include "image/codec.hpp"
#include "image/codec_table.hpp"

#include <utility>

#include "text/names.hpp"

namespace tolvik::image {

VipsRef::VipsRef(const VipsRef& other) : img_(other.img_) {
  if (img_) ref_image(img_);
}

VipsRef& VipsRef::operator=(const VipsRef& other) {
  if (this != &other) {
    VipsRef copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VipsRef& VipsRef::operator=(VipsRef&& other) noexcept {
  if (this != &other) {
    if (img_) unref_image(img_);
    img_ = other.img_;
    other.img_ = nullptr;
  }
  return *this;
}

VipsRef::~VipsRef() {
  if (img_) unref_image(img_);
}

std::uint32_t bytes_per_sample(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8:
      return 1;
    case SampleFormat::U16:
      return 2;
    case SampleFormat::F32:
      return 4;
  }
  return 1;
}

std::optional<std::uint64_t> budgeted_bytes(std::uint64_t width, std::uint64_t height, int bands,
                                            std::uint32_t sample_bytes) {
  // Sides are at most 2^32 - 1, so width * height fits; the rest is checked by division.
  std::uint64_t pixels = width * height;
  std::uint64_t per_pixel = static_cast<std::uint64_t>(bands) * sample_bytes;
  if (per_pixel != 0 && pixels > kPixelBudget / per_pixel) return std::nullopt;
  return pixels * per_pixel;
}

std::optional<Encoder> encoder_for_extension(std::string_view ext) {
  std::string e = text::ascii_lower(ext);
  if (e == "png") return Encoder::Png;
  if (e == "bmp") return Encoder::Bmp;
  if (e == "jpg" || e == "jpeg" || e == "jfif") return Encoder::Jpeg;
  if (e == "gif") return Encoder::Gif;
  if (e == "tif" || e == "tiff") return Encoder::Tiff;
  return std::nullopt;
}

}  // namespace tolvik::image
