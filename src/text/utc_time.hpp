// UTC time texts, computed from the civil calendar (proleptic Gregorian, any year).
#pragma once

#include <chrono>
#include <string>

namespace tolvik::text {

// "2026-12-14".
[[nodiscard]] std::string utc_date(std::chrono::sys_days day);

// "2026-12-14 08:05:09".
[[nodiscard]] std::string utc_date_time(std::chrono::sys_seconds t);

// "2026-12-14T08:05:09.000042Z".
[[nodiscard]] std::string utc_rfc3339_micros(std::chrono::sys_time<std::chrono::microseconds> t);

}  // namespace tolvik::text
