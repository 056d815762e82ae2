// Large buffers made cheap to fill.
#pragma once

#include <cstddef>
#include <string>

namespace tolvik::platform {

// Asks the system to back the memory at [data, data + size) with huge pages where it offers
// them: a buffer of megabytes then costs a handful of page faults instead of one per 4 KiB,
// which on a virtual machine is most of the cost of filling it. A hint; where the system has
// none the memory fills page by page as before.
void advise_huge_pages(void* data, std::size_t size);

// Reserves `capacity` bytes in `buffer` with that advice. Pages are still touched only as the
// buffer fills, so a generous reservation for a size not known in advance costs address space,
// not memory.
void reserve_large(std::string& buffer, std::size_t capacity);

// For a process that serves large batch requests: the heap grows in large steps (an eighth of
// the memory, from 64 MiB to 1 GiB), kept when freed and backed by huge pages where the system
// offers them, so that reading a request of 100,000 paths and building its results costs a few
// hundred page faults instead of thousands. Memory is still touched only as it is used. Call
// once, early.
void prefer_huge_heap();

}  // namespace tolvik::platform
