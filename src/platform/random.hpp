// Random bytes from the system's random source.
#pragma once

#include <cstddef>
#include <span>

namespace tolvik::platform {

// Fills `out`; false when the source fails.
[[nodiscard]] bool random_bytes(std::span<std::byte> out);

}  // namespace tolvik::platform
