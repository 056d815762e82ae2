#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tolvik::platform {

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const auto first = (begin + kHuge - 1) & ~(kHuge - 1);
  const auto last = (begin + size) & ~(kHuge - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_large(std::string& buffer, std::size_t capacity) {
  buffer.reserve(capacity);
  advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace tolvik::platform
