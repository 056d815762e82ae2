// The JSON text reader on the two records the program stores: settings ("config.json", the
// "config" argument) and recipes ("recipes.json"). What it accepts must write back to text
// that reads again to the same record, or a saved file would not load at the next start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "json/json.hpp"
#include "recipes/recipes.hpp"

namespace {

using namespace tolvik;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

template <class T>
void round_trip(std::string_view text) {
  auto first = json::from_text<T>(text);
  if (!first) {
    if (first.error().message.empty()) fail("error without a message", text);
    return;
  }
  std::string written = json::to_compact(*first);
  if (!json::is_utf8(written)) fail("accepted text that is not UTF-8", written);
  auto again = json::from_text<T>(written);
  if (!again) fail("written record does not read back", again.error().text());
  if (json::to_compact(*again) != written) fail("record changed on a second read", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<config::AppConfig>(text);
  round_trip<std::vector<recipes::Recipe>>(text);
  return 0;
}
