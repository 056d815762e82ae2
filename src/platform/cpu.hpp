// The processor count the system reports.
#pragma once

namespace tolvik::platform {

// Processors available to this process; 0 when the system reports none.
[[nodiscard]] unsigned processor_count();

}  // namespace tolvik::platform
