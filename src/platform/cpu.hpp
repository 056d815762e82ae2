// The processor count and the physical memory the system reports.
#pragma once

#include <cstdint>

namespace tolvik::platform {

// Processors available to this process; 0 when the system reports none.
[[nodiscard]] unsigned processor_count();

// Bytes of physical memory; 0 when the system does not say.
[[nodiscard]] std::uint64_t physical_memory();

}  // namespace tolvik::platform
