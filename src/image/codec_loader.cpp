// The codec as the program sees it: each call goes through the codec module's table, loaded
// from beside the executable on first use. Without the module the codec does not start, and
// every image gets the codec's own "cannot start" failure.
#include <utility>

#include "diagnostics/log.hpp"
#include "image/codec_table.hpp"
#include "platform/module.hpp"

namespace tolvik::image {

namespace {

constexpr const char* kNotStarted = "图片库无法启动";

const CodecTable* codec() {
  return platform::lazy_module<CodecTable>(
      TOLVIK_IMAGE_MODULE, kCodecEntry, [](const std::string& reason) {
        diagnostics::log(diagnostics::Level::Error, "tolvik_lib", "image codec: {}", reason);
      });
}

// Calls the module's `fn` with `args`, or fails with the codec's text when there is no module.
template <auto Fn, typename... Args>
auto call(Args&&... args) -> decltype((codec()->*Fn)(std::forward<Args>(args)...)) {
  const CodecTable* table = codec();
  if (!table) return std::unexpected(kNotStarted);
  return (table->*Fn)(std::forward<Args>(args)...);
}

}  // namespace

// An image exists only once the module made it, so the table is there whenever one is held.
void ref_image(VipsImage* img) { codec()->ref(img); }
void unref_image(VipsImage* img) { codec()->unref(img); }

bool start_codec() {
  const CodecTable* table = codec();
  return table && table->start();
}

std::expected<WorkingImage, std::string> decode(const std::string& path, const ShrinkHint& hint,
                                                const DecodeGate& gate) {
  return call<&CodecTable::decode>(path, hint, gate);
}

std::expected<RgbaPixels, std::string> to_rgba8(const WorkingImage& img) {
  return call<&CodecTable::to_rgba8>(img);
}

std::expected<WorkingImage, std::string> from_rgba8(const RgbaPixels& px) {
  return call<&CodecTable::from_rgba8>(px);
}

std::expected<WorkingImage, std::string> resize(const WorkingImage& img, Size size) {
  return call<&CodecTable::resize>(img, size);
}

std::expected<WorkingImage, std::string> rotate(const WorkingImage& img, int quarters) {
  return call<&CodecTable::rotate>(img, quarters);
}

std::expected<WorkingImage, std::string> crop(const WorkingImage& img, std::uint32_t x,
                                              std::uint32_t y, std::uint32_t width,
                                              std::uint32_t height) {
  return call<&CodecTable::crop>(img, x, y, width, height);
}

std::expected<TextMask, std::string> render_text(std::string_view text, std::uint32_t pixel_size) {
  return call<&CodecTable::render_text>(text, pixel_size);
}

std::expected<std::string, std::string> encode_to_memory(const WorkingImage& img, Encoder encoder,
                                                         int quality) {
  return call<&CodecTable::encode_to_memory>(img, encoder, quality);
}

std::expected<void, std::string> encode(const WorkingImage& img, const std::string& path,
                                        Encoder encoder, int quality) {
  return call<&CodecTable::encode>(img, path, encoder, quality);
}

}  // namespace tolvik::image
