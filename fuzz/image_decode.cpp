// The image decoder on any bytes under every input extension. Input: one byte choosing the
// extension, then the file's content. A decoded image must convert to pixels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/codec.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {"png", "apng", "jpg",  "jpeg", "jfif",
                                       "gif", "tif",  "tiff", "bmp",  "ico"};
constexpr std::size_t kCount = sizeof kExtensions / sizeof kExtensions[0];

fs::path g_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed where the machine has it: the decoder reads a file for every input.
  const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/tolvik-fuzz-image-XXXXXX";
  if (!::mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  if (!tolvik::image::start_codec()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path path = g_dir / (std::string("input.") + kExtensions[data[0] % kCount]);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  auto img = tolvik::image::decode(path.string());
  if (img) {
    auto px = tolvik::image::to_rgba8(*img);
    if (px && px->data.size() != static_cast<std::size_t>(px->width) * px->height * 4) {
      std::abort();
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
