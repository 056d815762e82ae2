// The codec over libvips, built as its own module (see codec_table.hpp): nothing else in the
// program links libvips.
#include "image/codec.hpp"
#include "image/codec_table.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/input_file.hpp"
#include "platform/module.hpp"
#include "text/names.hpp"

namespace tolvik::image {

namespace {

// libvips reports into one process-wide buffer; take (and clear) what it holds.
std::string take_vips_error(std::string_view fallback = "未知错误") {
  // The copy is taken and libvips' buffer cleared in one call, so the next failure does not repeat
  // this one's text.
  char* raw = vips_error_buffer_copy();
  std::string text = raw ? raw : "";
  // g_free accepts null, so an empty buffer needs no separate case.
  g_free(raw);
  // A multi-line libvips report becomes one line; trailing blanks are trimmed, and text that ends
  // up empty is replaced by the fallback.
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) text = fallback;
  return text;
}

std::unexpected<std::string> vips_failure() { return std::unexpected(take_vips_error()); }

std::string extension_of(const std::string& path) {
  // Only the file name is split, so a dot in a folder name is not taken as an extension; a name
  // without one gives "".
  const std::string name = platform::file_name_of(path);
  return text::ascii_lower(text::split_extension(name).extension.value_or(""));
}

VipsBandFormat vips_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8:
      return VIPS_FORMAT_UCHAR;
    case SampleFormat::U16:
      return VIPS_FORMAT_USHORT;
    case SampleFormat::F32:
      return VIPS_FORMAT_FLOAT;
  }
  // Reached only for a value outside the enum.
  return VIPS_FORMAT_UCHAR;
}

VipsInterpretation interpretation_for(int bands, SampleFormat f) {
  // Float samples stay as stored (0..1); MULTIBAND keeps libvips from colour-converting them.
  if (f == SampleFormat::F32) return VIPS_INTERPRETATION_MULTIBAND;
  // Up to two bands are grey, or grey with alpha: U16 with 4 bands is tagged RGB16, and U8 with 2
  // bands B_W.
  bool grey = bands <= 2;
  if (f == SampleFormat::U16) return grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
  return grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
}

// Each step takes the image it transforms and gives the new one, or the codec's error.
using Step = std::expected<VipsRef, std::string>;

// `out` by reference: it is read after the call that fills it, whatever the argument order.
Step wrap(int rc, VipsImage*& out) {
  // On failure the error text is taken from libvips; on success `out`, the image the call
  // produced, is wrapped.
  if (rc != 0) return vips_failure();
  return VipsRef(out);
}

Step cast(const VipsRef& in, VipsBandFormat f) {
  // An image already in format `f` is returned as is, with no new image made.
  if (vips_image_get_format(in.get()) == f) return in;
  VipsImage* out = nullptr;
  return wrap(vips_cast(in.get(), &out, f, nullptr), out);
}

Step tag(const VipsRef& in, int bands, SampleFormat f) {
  VipsImage* out = nullptr;
  // Only the interpretation tag changes; the samples are not converted.
  return wrap(vips_copy(in.get(), &out, "interpretation", interpretation_for(bands, f), nullptr),
              out);
}

Step extract_bands(const VipsRef& in, int first, int n) {
  VipsImage* out = nullptr;
  return wrap(vips_extract_band(in.get(), &out, first, "n", n, nullptr), out);
}

Step join(const VipsRef& a, const VipsRef& b) {
  VipsImage* out = nullptr;
  return wrap(vips_bandjoin2(a.get(), b.get(), &out, nullptr), out);
}

// Grey (and grey + alpha) to three colour channels (and alpha).
Step grey_to_colour(const VipsRef& in) {
  int bands = vips_image_get_bands(in.get());
  // The grey band is repeated three times for R, G and B; band 1, when present, is appended as
  // alpha, so 1 band gives 3 and 2 bands give 4.
  auto g = extract_bands(in, 0, 1);
  if (!g) return g;
  auto gg = join(*g, *g);
  if (!gg) return gg;
  auto rgb = join(*gg, *g);
  if (!rgb || bands < 2) return rgb;
  auto alpha = extract_bands(in, 1, 1);
  if (!alpha) return alpha;
  return join(*rgb, *alpha);
}

// Scales samples to 8 bits: 16-bit by 1/257, float 0..1 by 255, rounded and clipped.
Step to_u8(const VipsRef& in, SampleFormat f) {
  if (f == SampleFormat::U8) return in;
  // Full 16-bit white, 65535 × 1/257, comes out as exactly 255.
  double scale = f == SampleFormat::U16 ? 1.0 / 257.0 : 255.0;
  VipsImage* out = nullptr;
  return wrap(vips_linear1(in.get(), &out, scale, 0.0, "uchar", TRUE, nullptr), out);
}

std::optional<SampleFormat> sample_format(VipsBandFormat f) {
  switch (f) {
    case VIPS_FORMAT_UCHAR:
      return SampleFormat::U8;
    case VIPS_FORMAT_USHORT:
      return SampleFormat::U16;
    case VIPS_FORMAT_FLOAT:
      return SampleFormat::F32;
    default:
      return std::nullopt;
  }
}

// Brings a decoded image to one of the working layouts.
std::expected<WorkingImage, std::string> normalize(VipsRef img) {
  VipsImage* raw = img.get();
  VipsInterpretation interp = vips_image_guess_interpretation(raw);
  VipsBandFormat fmt = vips_image_get_format(raw);
  // Other colour spaces are converted to RGB, 16-bit when the source is unsigned 16-bit and 8-bit
  // sRGB otherwise.
  switch (interp) {
    case VIPS_INTERPRETATION_CMYK:
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_HSV: {
      VipsInterpretation target =
          fmt == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
      VipsImage* out = nullptr;
      auto converted = wrap(vips_colourspace(raw, &out, target, nullptr), out);
      if (!converted) return std::unexpected(converted.error());
      img = std::move(*converted);
      break;
    }
    default:
      break;
  }
  // Read again, since the conversion above can change the sample format.
  fmt = vips_image_get_format(img.get());
  SampleFormat f;
  if (auto known = sample_format(fmt)) {
    f = *known;
  } else if (fmt == VIPS_FORMAT_DOUBLE) {
    f = SampleFormat::F32;
  } else if (fmt == VIPS_FORMAT_CHAR) {
    f = SampleFormat::U8;
  } else if (fmt == VIPS_FORMAT_SHORT || fmt == VIPS_FORMAT_INT || fmt == VIPS_FORMAT_UINT) {
    f = SampleFormat::U16;
  } else {
    return std::unexpected("不支持的像素格式");
  }
  auto cast_img = cast(img, vips_format(f));
  if (!cast_img) return std::unexpected(cast_img.error());
  img = std::move(*cast_img);

  int bands = vips_image_get_bands(img.get());
  // Bands beyond the fourth are dropped; the first four are kept.
  if (bands > 4) {
    auto first = extract_bands(img, 0, 4);
    if (!first) return std::unexpected(first.error());
    img = std::move(*first);
    bands = 4;
  }
  // Float grey is widened to colour, because float is tagged MULTIBAND and needs three or four
  // bands to be read as colour: 1 band becomes 3 and 2 become 4.
  if (f == SampleFormat::F32 && bands <= 2) {
    auto colour = grey_to_colour(img);
    if (!colour) return std::unexpected(colour.error());
    img = std::move(*colour);
    bands += 2;
  }
  // From here an integer image has 1 to 4 bands and a float image 3 or 4, each tagged to match.
  auto tagged = tag(img, bands, f);
  if (!tagged) return std::unexpected(tagged.error());
  WorkingImage w;
  w.width = static_cast<std::uint32_t>(vips_image_get_width(tagged->get()));
  w.height = static_cast<std::uint32_t>(vips_image_get_height(tagged->get()));
  w.bands = bands;
  w.format = f;
  w.pixels = std::move(*tagged);
  return w;
}

enum class Decoder { Png, Jpeg, Gif, Tiff, Bmp, Ico };

std::optional<Decoder> decoder_for(const std::string& ext) {
  // The extension arrives in lowercase from extension_of; "apng" goes to the PNG loader and "jfif"
  // to the JPEG one.
  if (ext == "png" || ext == "apng") return Decoder::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return Decoder::Jpeg;
  if (ext == "gif") return Decoder::Gif;
  if (ext == "tif" || ext == "tiff") return Decoder::Tiff;
  if (ext == "bmp") return Decoder::Bmp;
  if (ext == "ico") return Decoder::Ico;
  return std::nullopt;
}

// The whole file, refused beyond `limit` bytes: a larger one (a sparse file of many gigabytes,
// say) could not be decoded within the budget anyway, and is not read at all.
std::expected<std::string, std::string> read_limited(const std::string& path,
                                                     platform::InputFile& file,
                                                     std::uint64_t limit) {
  std::string out;
  // The size on disk allows an early refusal and one reservation; when it cannot be read, the read
  // goes ahead and only the check in the loop applies.
  auto size = platform::file_size(path);
  if (size && *size > limit) return std::unexpected("文件过大");
  if (size) out.reserve(*size);
  std::array<std::byte, 1 << 16> chunk;
  for (;;) {
    auto n = file.read(chunk);
    if (!n) return std::unexpected(n.error().text());
    // A read of zero bytes is the end of the file.
    if (*n == 0) return out;
    // Checked again as bytes arrive, since the file can hold more than its size said: with a limit
    // of 100, 90 bytes held and 20 more read, it is refused.
    if (out.size() + *n > limit) return std::unexpected("文件过大");
    out.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
}

// Evaluates a pipeline once into memory, so that later operations read pixels and do not run
// the whole chain again for each region they ask for (a chain of resizes grew exponentially).
Step in_memory(Step lazy) {
  if (!lazy) return lazy;
  // Any error in the lazy pipeline has already returned above; a failure here is the evaluation's
  // own.
  VipsImage* done = vips_image_copy_memory(lazy->get());
  if (!done) return vips_failure();
  return VipsRef(done);
}

// Decoders read the bytes of a file this program opened itself, so only a regular file is ever
// read (a named pipe would block the worker) and no library interprets the path. They read from
// memory: libvips aborts the process on some damaged files read through a descriptor.
Step open_header(const std::string& path, Decoder d, int shrink) {
  auto file = platform::InputFile::open(path);
  if (!file) return std::unexpected(file.error().text());
  // The encoded bytes are held to the same limit, kPixelBudget, as the decoded pixels.
  auto bytes = read_limited(path, *file, kPixelBudget);
  if (!bytes) return std::unexpected(bytes.error());
  // On the heap because the libvips object that reads them outlives this function; glib calls
  // `release` when that object is finalized.
  auto* held = new std::string(std::move(*bytes));
  auto release = [](gpointer p) { delete static_cast<std::string*>(p); };
  VipsImage* out = nullptr;
  int rc = -1;
  if (d == Decoder::Bmp || d == Decoder::Ico) {
    // ImageMagick reads only from memory here: given a name it reads "coder:" prefixes and
    // "%d" sequences in it. The bytes live as long as the image.
    rc = vips_magickload_buffer(held->data(), held->size(), &out, "fail_on", VIPS_FAIL_ON_ERROR,
                                nullptr);
    // No object holds the bytes yet, so they are freed here.
    if (rc != 0) {
      delete held;
      return vips_failure();
    }
    // Attached to the image: libvips may read the buffer until the image is gone.
    g_object_set_data_full(G_OBJECT(out), "tolvik-encoded", held, release);
    return VipsRef(out);
  }
  // The source reads the held bytes where they are, so they must stay valid while the source
  // exists.
  VipsSource* source = vips_source_new_from_memory(held->data(), held->size());
  if (!source) {
    delete held;
    return vips_failure();
  }
  // The bytes live as long as the source, which the image keeps while it reads.
  g_object_set_data_full(G_OBJECT(source), "tolvik-encoded", held, release);
  // Every loader fails on damaged data rather than carrying on; only the JPEG loader takes the
  // shrink factor.
  switch (d) {
    case Decoder::Png:
      rc = vips_pngload_source(source, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                               VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Decoder::Jpeg:
      rc = vips_jpegload_source(source, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                VIPS_FAIL_ON_ERROR, "shrink", shrink, nullptr);
      break;
    case Decoder::Gif:
      rc = vips_gifload_source(source, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                               VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Decoder::Tiff:
      rc = vips_tiffload_source(source, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Decoder::Bmp:
    case Decoder::Ico:
      // Handled above; listed so the switch covers every Decoder.
      break;
  }
  // Dropped on failure too, which frees the bytes through the destroy notify set above.
  g_object_unref(source);  // the image holds its own reference
  return wrap(rc, out);
}

std::once_flag g_start_once;
bool g_started = false;

}  // namespace

bool start_codec() {
  std::call_once(g_start_once, [] {
    // A failed start leaves g_started false for good: call_once never runs this again.
    if (VIPS_INIT("tolvik") != 0) return;
    // A cache size of 0 keeps libvips from holding on to earlier operations and their images.
    vips_cache_set_max(0);
    // The batch runs one worker per chunk already; one libvips thread each was fastest here.
    vips_concurrency_set(1);
    g_started = true;
  });
  return g_started;
}

std::expected<WorkingImage, std::string> decode(const std::string& path, const ShrinkHint& hint,
                                                const DecodeGate& gate) {
  if (!start_codec()) return std::unexpected("图片库无法启动");
  // The file's own trouble (missing, not a regular file) comes before its extension's.
  if (auto readable = platform::InputFile::open(path); !readable) {
    return std::unexpected(readable.error().text());
  }
  std::string ext = extension_of(path);
  auto decoder = decoder_for(ext);
  if (!decoder) {
    return std::unexpected(ext.empty() ? std::string("不支持的图片格式 (没有扩展名)")
                                       : "不支持的图片格式 " + ext);
  }
  // Shrink 1 is full size; libvips loads lazily, so the size, bands and format are known before
  // the pixels are decoded.
  auto header = open_header(path, *decoder, 1);
  if (!header) return std::unexpected(header.error());
  VipsImage* h = header->get();
  Size full{static_cast<std::uint32_t>(vips_image_get_width(h)),
            static_cast<std::uint32_t>(vips_image_get_height(h))};
  int bands = vips_image_get_bands(h);
  auto sample = static_cast<std::uint32_t>(vips_format_sizeof(vips_image_get_format(h)));
  // Checked at full size, before any shrink, with libvips' sample size for the stored format.
  if (!budgeted_bytes(full.width, full.height, bands, sample)) {
    return std::unexpected(fmt::format("图片过大: {} × {} 像素, {} 个通道, 解码后超过 {} 字节",
                                       full.width, full.height, bands, kPixelBudget));
  }
  if (*decoder == Decoder::Jpeg && hint) {
    if (auto need = hint(full)) {
      // Shrink factors are tried from the largest down, and the first whose whole-number sides
      // still meet the hint is used: 4000 × 3000 with a need of 900 × 600 fails at 8 (500 wide)
      // and loads at 4 (1000 × 750).
      for (int s : {8, 4, 2}) {
        // When no factor fits, or the hint asks for nothing, the full-size header opened above is
        // kept.
        if (full.width / s >= need->width && full.height / s >= need->height) {
          auto shrunk = open_header(path, *decoder, s);
          if (!shrunk) return std::unexpected(shrunk.error());
          header = std::move(shrunk);
          break;
        }
      }
    }
  }
  if (gate) {
    VipsImage* at = header->get();
    // The gate sees the size after any shrink, the bands and sample size of the full-size header,
    // and the file's size on disk, 0 when it cannot be read.
    DecodeInfo info{{static_cast<std::uint32_t>(vips_image_get_width(at)),
                     static_cast<std::uint32_t>(vips_image_get_height(at))},
                    bands,
                    sample,
                    platform::file_size(path).value_or(0)};
    if (auto refused = gate(info)) return std::unexpected(std::move(*refused));
  }
  // Decode now, so a damaged file fails here and not half-way through writing its output.
  VipsImage* decoded = vips_image_copy_memory(header->get());
  if (!decoded) return vips_failure();
  return normalize(VipsRef(decoded));
}

std::expected<RgbaPixels, std::string> to_rgba8(const WorkingImage& img) {
  RgbaPixels px;
  px.width = img.width;
  px.height = img.height;
  // The RGBA size is checked against the budget before any conversion, and is used below to check
  // what libvips writes.
  auto bytes = budgeted_bytes(img.width, img.height, 4, 1);
  if (!bytes) return std::unexpected("内存不足");
  // An image with a zero side returns its size with no pixel data.
  if (img.empty()) return px;
  auto eight = to_u8(img.pixels, img.format);
  if (!eight) return std::unexpected(eight.error());
  VipsRef cur = std::move(*eight);
  // After this and the next step every layout is four bands: 1 → 3 → 4, 2 → 4, 3 → 4, and 4 stays.
  if (img.bands <= 2) {
    auto colour = grey_to_colour(cur);
    if (!colour) return std::unexpected(colour.error());
    cur = std::move(*colour);
  }
  if (img.bands == 1 || img.bands == 3) {
    VipsImage* out = nullptr;
    auto with_alpha = wrap(vips_bandjoin_const1(cur.get(), &out, 255.0, nullptr), out);
    if (!with_alpha) return std::unexpected(with_alpha.error());
    cur = std::move(*with_alpha);
  }
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(cur.get(), &size);
  if (!mem) return vips_failure();
  // The written block must be exactly width × height × 4 bytes, or it is freed and refused.
  if (size != *bytes) {
    g_free(mem);
    return std::unexpected("像素数据大小不符");
  }
  px.data.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + size);
  g_free(mem);
  return px;
}

std::expected<WorkingImage, std::string> from_rgba8(const RgbaPixels& px) {
  WorkingImage w;
  w.width = px.width;
  w.height = px.height;
  w.bands = 4;
  w.format = SampleFormat::U8;
  // A zero-size image carries no pixels.
  if (w.empty()) return w;
  VipsImage* raw =
      vips_image_new_from_memory_copy(px.data.data(), px.data.size(), static_cast<int>(px.width),
                                      static_cast<int>(px.height), 4, VIPS_FORMAT_UCHAR);
  if (!raw) return vips_failure();
  auto tagged = tag(VipsRef(raw), 4, SampleFormat::U8);
  if (!tagged) return std::unexpected(tagged.error());
  w.pixels = std::move(*tagged);
  return w;
}

std::expected<WorkingImage, std::string> resize(const WorkingImage& img, Size size) {
  WorkingImage out = img;
  out.width = size.width;
  out.height = size.height;
  // The same size returns an unchanged copy that shares the pixels.
  if (size.width == img.width && size.height == img.height) return out;
  // Cleared before the size check, so a result with a zero side carries no pixels.
  out.pixels = VipsRef();
  if (out.empty()) return out;
  VipsImage* raw = nullptr;
  // An empty source with a non-empty target becomes a black image of the target size, in the
  // source's band count and format.
  if (img.empty()) {
    auto black = wrap(vips_black(&raw, static_cast<int>(size.width), static_cast<int>(size.height),
                                 "bands", img.bands, nullptr),
                      raw);
    if (!black) return std::unexpected(black.error());
    auto typed = cast(*black, vips_format(img.format));
    if (!typed) return std::unexpected(typed.error());
    auto tagged = tag(*typed, img.bands, img.format);
    if (!tagged) return std::unexpected(tagged.error());
    out.pixels = std::move(*tagged);
    return out;
  }
  // Each side has its own scale; 1000 to 333 wide is 0.333, which libvips may round to 332 or 334.
  double hscale = static_cast<double>(size.width) / img.width;
  double vscale = static_cast<double>(size.height) / img.height;
  auto resized = in_memory(wrap(vips_resize(img.pixels.get(), &raw, hscale, "vscale", vscale,
                                            "kernel", VIPS_KERNEL_LANCZOS3, nullptr),
                                raw));
  if (!resized) return std::unexpected(resized.error());
  // Guard the exact size: libvips rounds the scaled sides, which can be one pixel off.
  int rw = vips_image_get_width(resized->get());
  int rh = vips_image_get_height(resized->get());
  // Embedding at 0, 0 cuts a side that came out too large at the right or bottom, and fills one
  // that came out too small by copying its edge pixels.
  if (rw != static_cast<int>(size.width) || rh != static_cast<int>(size.height)) {
    VipsImage* fixed = nullptr;
    auto embedded = in_memory(
        wrap(vips_embed(resized->get(), &fixed, 0, 0, static_cast<int>(size.width),
                        static_cast<int>(size.height), "extend", VIPS_EXTEND_COPY, nullptr),
             fixed));
    if (!embedded) return std::unexpected(embedded.error());
    resized = std::move(embedded);
  }
  out.pixels = std::move(*resized);
  return out;
}

std::expected<WorkingImage, std::string> rotate(const WorkingImage& img, int quarters) {
  WorkingImage out = img;
  // An odd number of quarter turns swaps the sides, even when the image has no pixels.
  if (quarters % 2 == 1) std::swap(out.width, out.height);
  if (img.empty()) return out;
  VipsAngle angle = quarters == 1   ? VIPS_ANGLE_D90
                    : quarters == 2 ? VIPS_ANGLE_D180
                                    : VIPS_ANGLE_D270;
  VipsImage* raw = nullptr;
  auto turned = in_memory(wrap(vips_rot(img.pixels.get(), &raw, angle, nullptr), raw));
  if (!turned) return std::unexpected(turned.error());
  out.pixels = std::move(*turned);
  return out;
}

std::expected<WorkingImage, std::string> crop(const WorkingImage& img, std::uint32_t x,
                                              std::uint32_t y, std::uint32_t width,
                                              std::uint32_t height) {
  WorkingImage out = img;
  out.width = width;
  out.height = height;
  out.pixels = VipsRef();
  if (out.empty()) return out;
  // The full area returns the input itself, pixels shared.
  if (x == 0 && y == 0 && width == img.width && height == img.height) return img;
  VipsImage* raw = nullptr;
  // An area beyond the image makes libvips fail, and its error is returned.
  auto part =
      wrap(vips_extract_area(img.pixels.get(), &raw, static_cast<int>(x), static_cast<int>(y),
                             static_cast<int>(width), static_cast<int>(height), nullptr),
           raw);
  if (!part) return std::unexpected(part.error());
  out.pixels = std::move(*part);
  return out;
}

std::expected<TextMask, std::string> render_text(std::string_view text, std::uint32_t pixel_size) {
  if (!start_codec()) return std::unexpected("图片库无法启动");
  TextMask mask;
  // Empty text or a size of 0 gives an empty mask without rendering.
  if (text.empty() || pixel_size == 0) return mask;
  // The text is Pango markup to libvips: escape it so that "<b>" or "&" show as typed.
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string font = fmt::format("sans {}", pixel_size);
  VipsImage* raw = nullptr;
  // At 72 dpi a point is a pixel.
  int rc = vips_text(&raw, escaped, "font", font.c_str(), "dpi", 72, nullptr);
  g_free(escaped);
  auto rendered = wrap(rc, raw);
  if (!rendered) return std::unexpected(rendered.error());
  // The rendered text is cast to 8 bits and only its first band kept, so the mask holds one byte
  // per pixel.
  auto eight = cast(*rendered, VIPS_FORMAT_UCHAR);
  if (!eight) return std::unexpected(eight.error());
  VipsRef img = std::move(*eight);
  if (vips_image_get_bands(img.get()) > 1) {
    auto first = extract_bands(img, 0, 1);
    if (!first) return std::unexpected(first.error());
    img = std::move(*first);
  }
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img.get(), &size);
  if (!mem) return vips_failure();
  mask.width = static_cast<std::uint32_t>(vips_image_get_width(img.get()));
  mask.height = static_cast<std::uint32_t>(vips_image_get_height(img.get()));
  mask.data.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + size);
  g_free(mem);
  // The mask must hold exactly width × height bytes.
  if (mask.data.size() != static_cast<std::size_t>(mask.width) * mask.height) {
    return std::unexpected("文字渲染结果大小不符");
  }
  return mask;
}

std::expected<std::string, std::string> encode_to_memory(const WorkingImage& img, Encoder encoder,
                                                         int quality) {
  if (img.empty()) return std::unexpected("图片尺寸为零");
  VipsRef cur = img.pixels;
  int bands = img.bands;
  SampleFormat f = img.format;
  // What each encoder takes: JPEG 8-bit without alpha; PNG any integer layout; BMP and GIF
  // 8-bit; TIFF everything.
  bool to_eight = encoder == Encoder::Jpeg || encoder == Encoder::Bmp || encoder == Encoder::Gif ||
                  (encoder == Encoder::Png && f == SampleFormat::F32);
  // Alpha is the last band: grey with alpha keeps 1 band and RGBA keeps 3.
  if (encoder == Encoder::Jpeg && (bands == 2 || bands == 4)) {
    auto no_alpha = extract_bands(cur, 0, bands - 1);
    if (!no_alpha) return std::unexpected(no_alpha.error());
    cur = std::move(*no_alpha);
    --bands;
  }
  if (to_eight && f != SampleFormat::U8) {
    auto eight = to_u8(cur, f);
    if (!eight) return std::unexpected(eight.error());
    cur = std::move(*eight);
    f = SampleFormat::U8;
  }
  // Tagged again so the encoder sees a band count and format that match the converted samples.
  auto tagged = tag(cur, bands, f);
  if (!tagged) return std::unexpected(tagged.error());
  VipsImage* in = tagged->get();
  void* buf = nullptr;
  std::size_t len = 0;
  int rc = -1;
  // Always to memory: ImageMagick's saver expands "%d" and the like in a file name it is given.
  switch (encoder) {
    case Encoder::Png:
      // Every encoder is asked to strip metadata from its output.
      rc = vips_pngsave_buffer(in, &buf, &len, "strip", TRUE, nullptr);
      break;
    case Encoder::Jpeg:
      // Quality is held to 1 to 100: 0 becomes 1 and 150 becomes 100.
      rc = vips_jpegsave_buffer(in, &buf, &len, "Q", std::clamp(quality, 1, 100), "strip", TRUE,
                                nullptr);
      break;
    case Encoder::Bmp:
      rc = vips_magicksave_buffer(in, &buf, &len, "format", "bmp", "strip", TRUE, nullptr);
      break;
    case Encoder::Gif:
      rc = vips_gifsave_buffer(in, &buf, &len, "strip", TRUE, nullptr);
      break;
    case Encoder::Tiff:
      rc = vips_tiffsave_buffer(in, &buf, &len, "strip", TRUE, nullptr);
      break;
  }
  if (rc != 0) return vips_failure();
  std::string bytes(static_cast<const char*>(buf), len);
  g_free(buf);
  return bytes;
}

std::expected<void, std::string> encode(const WorkingImage& img, const std::string& path,
                                        Encoder encoder, int quality) {
  auto bytes = encode_to_memory(img, encoder, quality);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes go to a temporary file first, which then replaces any file already at `path`.
  auto written = platform::write_file_through_temp(path, *bytes, platform::Placement::Replace);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace tolvik::image

namespace tolvik::image {

// Plain glib reference counting on the image object.
void ref_image(VipsImage* img) { g_object_ref(img); }
void unref_image(VipsImage* img) { g_object_unref(img); }

}  // namespace tolvik::image

namespace {

using namespace tolvik::image;
// Positional aggregate initialisation: the entries must stay in CodecTable's field order, with the
// table's own size first.
constexpr CodecTable kTable{
    sizeof(CodecTable), &start_codec,      &ref_image, &unref_image, &decode,
    &to_rgba8,          &from_rgba8,       &resize,    &rotate,      &crop,
    &render_text,       &encode_to_memory, &encode};

}  // namespace

// Returns the address of the constant table, which stays valid while this module is loaded.
TOLVIK_MODULE_ENTRY const void* tolvik_image_codec() { return &kTable; }
