#include "framework/instance.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace tolvik::framework {

std::string instance_id(std::string_view identifier, std::string_view key) {
  // FNV-1a: stable across builds and machines, and 64 bits keep two folders apart.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{}.i{:016x}", identifier, hash);
}

}  // namespace tolvik::framework
