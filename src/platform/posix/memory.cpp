#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/cpu.hpp"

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

void prefer_huge_heap() {
  // One step holds a batch of a million files; no more than an eighth of the memory.
  const std::size_t step =
      std::clamp<std::size_t>(physical_memory() / 8, std::size_t{64} << 20, std::size_t{1} << 30);
  if (::mallopt(M_TOP_PAD, static_cast<int>(step)) != 1) return;
  (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * step, INT_MAX)));
  // Grow the heap now, by asking for more than is left at its top, so that the whole step can be
  // advised at once. An allocator that does not use the system break (a sanitizer's) leaves it
  // where it was, and nothing is advised.
  auto* before = static_cast<char*>(::sbrk(0));
  std::array<void*, 4> blocks{};
  for (auto& block : blocks) {
    block = std::malloc(std::size_t{100} << 10);
    if (::sbrk(0) != before) break;
  }
  auto* after = static_cast<char*>(::sbrk(0));
  for (void* block : blocks) std::free(block);
  if (after > before) advise_huge_pages(before, static_cast<std::size_t>(after - before));
}

}  // namespace tolvik::platform
