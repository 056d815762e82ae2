// The Date rule's format descriptions: any text, at any time a clock can show. The rule formats
// the current time, so times stay within ±2^33 s of 1970 (1698 to 2242), where nanoseconds
// since 1970 still fit in 64 bits.
// Input: eight bytes of seconds and four of nanoseconds, then the description.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "rules/date_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  tolvik::rules::UtcTime time;
  std::uint64_t raw = 0;
  std::memcpy(&raw, data, 8);
  time.unix_seconds = static_cast<std::int64_t>(raw % (1ull << 34)) - (1ll << 33);
  std::uint32_t ns = 0;
  std::memcpy(&ns, data + 8, 4);
  time.nanoseconds = ns % 1'000'000'000;
  std::string_view desc(reinterpret_cast<const char*>(data + 12), size - 12);
  (void)tolvik::rules::format_description(desc, time);
  (void)tolvik::rules::format_date(desc, time);
  return 0;
}
