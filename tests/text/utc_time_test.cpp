// UTC time texts: the day change, midnight, years before 1970 and far beyond 2038.
#include <gtest/gtest.h>

#include <chrono>

#include "text/utc_time.hpp"

namespace tolvik::text {
namespace {

using namespace std::chrono;

// The instant carries 42 µs: the date floors it to days, the date-time to seconds, and the RFC
// 3339 text keeps six fraction digits, so 42 µs prints as ".000042".
TEST(UtcTime, TextsOfOneInstant) {
  const auto t = sys_days(2026y / December / 14) + 8h + 5min + 9s + 42us;
  EXPECT_EQ(utc_date(floor<days>(t)), "2026-12-14");
  EXPECT_EQ(utc_date_time(floor<seconds>(t)), "2026-12-14 08:05:09");
  EXPECT_EQ(utc_rfc3339_micros(t), "2026-12-14T08:05:09.000042Z");
}

TEST(UtcTime, MidnightBefore1970AndFarFuture) {
  EXPECT_EQ(utc_date_time(sys_days(2026y / January / 1)), "2026-01-01 00:00:00");
  // Half a second before the epoch; floor<seconds> rounds toward the earlier second, giving
  // 23:59:59 of 1969 and not 00:00:00 of 1970.
  const auto before = sys_days(1969y / December / 31) + 23h + 59min + 59s + 500000us;
  EXPECT_EQ(utc_rfc3339_micros(before), "1969-12-31T23:59:59.500000Z");
  EXPECT_EQ(utc_date_time(floor<seconds>(before)), "1969-12-31 23:59:59");
  // 1900 is not a leap year, so the day after February 28 is March 1.
  EXPECT_EQ(utc_date(sys_days(1900y / February / 28) + days(1)), "1900-03-01");
  // 2400 is a leap year, and it lies far past 2038.
  EXPECT_EQ(utc_date_time(sys_days(2400y / February / 29) + 12h), "2400-02-29 12:00:00");
}

}  // namespace
}  // namespace tolvik::text
