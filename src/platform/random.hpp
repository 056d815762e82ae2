// Random bytes from the system's random source.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tolvik::platform {

// Fills `out`; false when the source fails.
[[nodiscard]] bool random_bytes(std::span<std::byte> out);

// A random version-4 UUID in its 36-character lower-case form.
[[nodiscard]] std::string uuid_v4();

}  // namespace tolvik::platform
