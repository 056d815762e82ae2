#include "text/utc_time.hpp"

#include <fmt/format.h>

namespace tolvik::text {

namespace {

using namespace std::chrono;

struct Fields {
  year_month_day date;
  hh_mm_ss<microseconds> time;
};

Fields fields_of(sys_time<microseconds> t) {
  const sys_days day = floor<days>(t);
  return {year_month_day(day), hh_mm_ss<microseconds>(t - day)};
}

std::string date_text(const year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

}  // namespace

std::string utc_date(sys_days day) { return date_text(year_month_day(day)); }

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
