#include "text/utc_time.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace tolvik::text {

namespace {

using namespace std::chrono;

// A civil date with a year of any size: std::chrono::year stops at 32,767, and file systems
// hold times far beyond it.
struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Days since 1970-01-01 to the proleptic Gregorian date, in 400-year eras (146,097 days each).
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;  // days from 0000-03-01, so that a leap day ends its year
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

struct Fields {
  CivilDate date;
  hh_mm_ss<microseconds> time;
};

Fields fields_of(sys_time<microseconds> t) {
  const sys_days day = floor<days>(t);
  return {civil_from_days(day.time_since_epoch().count()), hh_mm_ss<microseconds>(t - day)};
}

std::string date_text(const CivilDate& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

}  // namespace

std::string utc_date(sys_days day) {
  return date_text(civil_from_days(day.time_since_epoch().count()));
}

std::string utc_date_time(sys_seconds t) {
  const auto f = fields_of(t);
  return fmt::format("{} {:02}:{:02}:{:02}", date_text(f.date), f.time.hours().count(),
                     f.time.minutes().count(), f.time.seconds().count());
}

std::string utc_rfc3339_micros(sys_time<microseconds> t) {
  const auto f = fields_of(t);
  return fmt::format("{}T{:02}:{:02}:{:02}.{:06}Z", date_text(f.date), f.time.hours().count(),
                     f.time.minutes().count(), f.time.seconds().count(),
                     f.time.subseconds().count());
}

}  // namespace tolvik::text
