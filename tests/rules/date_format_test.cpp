// Format descriptions of the Date rule against fixed times.
#include <gtest/gtest.h>

#include <string>

#include "rules/date_format.hpp"

namespace tolvik::rules {
namespace {

// The second field is the fraction in nanoseconds: [subsecond digits:9] writes it in full as
// 123450000, digits:3 cuts it to 123, and the default writes 12345.
constexpr UtcTime kEvening{1709845501, 123450000};  // 2024-03-07 21:05:01.12345 UTC, Thursday
constexpr UtcTime kIsoEdge{1609545600, 0};          // 2021-01-02 00:00:00, ISO week 53 of 2020

struct Case {
  const char* format;
  const char* expected;
};

// The expectations fix the defaults: zero padding, [hour] on the 24-hour clock, an upper-case
// [period], [weekday] spelled out, and [week_number] by ISO weeks (10, against 09 counted from
// Sundays). [ordinal] is the day of the year, 31 + 29 + 7 = 67 in leap 2024. A backslash escapes a
// bracket or itself, and a space right after "[" keeps the bracket as text while one before "]" is
// accepted.
TEST(DateFormat, WritesComponentsAndModifiers) {
  // Thursday numbers as 4 from Monday, 5 from Sunday and 4 from Sunday counted from zero.
  // [optional] writes its content, and [first] writes only its first alternative, so [x] is never
  // used.
  const Case cases[] = {
      {"YYYYMMDD", "20240307"},
      {"YYYY-MM-DD", "2024-03-07"},
      {"YYYY-MM-DD_HH-mm-ss", "2024-03-07_21-05-01"},
      {"[year]年", "2024年"},
      {"[year repr:last_two][month padding:none][day padding:space]", "243 7"},
      {"[year repr:century] [year sign:mandatory]", "20 +2024"},
      {"[hour repr:12][period case:lower] [hour][period]", "09pm 21PM"},
      {"[month repr:long] [month repr:short] [weekday] [weekday repr:short]",
       "March Mar Thursday Thu"},
      {"[weekday repr:monday] [weekday repr:sunday] [weekday repr:sunday one_indexed:false]",
       "4 5 4"},
      {"[ordinal] [week_number] [week_number repr:sunday] [week_number repr:monday]",
       "067 10 09 10"},
      {"[subsecond] [subsecond digits:3] [subsecond digits:9]", "12345 123 123450000"},
      {"[unix_timestamp] [unix_timestamp precision:millisecond sign:mandatory]",
       "1709845501 +1709845501123"},
      {"[offset_hour sign:mandatory]:[offset_minute]", "+00:00"},
      {"a[optional [-[minute]]]b[first [[second]][x]]", "a-05b01"},
      {R"(\[[year]\]\\)", R"([2024]\)"},
      {"[ year ]", "[ year ]"},
      {"[year ]", "2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format_date(c.format, kEvening), c.expected);
  }
}

TEST(DateFormat, IsoWeekYearAtTheYearsEdge) {
  EXPECT_EQ(format_date("[year base:iso_week]-W[week_number] [year]", kIsoEdge), "2020-W53 2021");
}

// An invalid description makes format_description fail with Invalid, and format_date then returns
// the description unchanged. A valid one that cannot be written, such as [ignore count:2], fails
// with Unwritable, and format_date then gives an empty string, as it does for an empty
// description.
TEST(DateFormat, InvalidDescriptionGivesTheFormatTextAndUnwritableGivesEmpty) {
  const char* invalid[] = {"[foo]",          "[year repr:bogus]",
                           "[year padding]", "a]b",
                           "[year",          "[]",
                           "x\\y",           "trailing\\",
                           "[optional]",     "[first]",
                           "[ignore]",       "[year padding:zero padding:none]"};
  for (const char* f : invalid) {
    SCOPED_TRACE(f);
    EXPECT_EQ(format_description(f, kEvening).error(), DateFailure::Invalid);
    EXPECT_EQ(format_date(f, kEvening), f);
  }
  EXPECT_EQ(format_description("[ignore count:2]", kEvening).error(), DateFailure::Unwritable);
  EXPECT_EQ(format_date("x[ignore count:2]", kEvening), "");
  EXPECT_EQ(format_date("", kEvening), "");
}

// `depth` levels of "[kind [" around `inner`.
std::string nested(const std::string& kind, std::size_t depth, const std::string& inner) {
  // For example nested("optional", 2, "[year]") builds "[optional [[optional [[year]]]]".
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "[" + kind + " [";
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += "]]";
  return out;
}

// A deeply nested description once overflowed the stack of the recursive parser.
TEST(DateFormat, NestingBeyondTheLimitIsAnInvalidDescription) {
  struct Nesting {
    const char* kind;
    std::size_t depth;
    bool valid;
  };
  // At kMaxDateNesting levels the description still writes 2024. One level more, or 20000 levels,
  // makes format_date fall back to the description's own text.
  const Nesting cases[] = {
      {"optional", kMaxDateNesting, true},
      {"first", kMaxDateNesting, true},
      {"optional", kMaxDateNesting + 1, false},
      {"first", kMaxDateNesting + 1, false},
      {"optional", 20000, false},
      {"first", 20000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.depth));
    auto format = nested(c.kind, c.depth, "[year]");
    EXPECT_EQ(format_date(format, kEvening), c.valid ? "2024" : format);
  }
}

TEST(DateFormat, BeforeTheEpochAndAtMidnightAndNoon) {
  struct TimeCase {
    UtcTime time;
    const char* format;
    const char* expected;
  };
  // Seconds -1 with 500000000 nanoseconds is half a second before the epoch: the clock shows
  // 23:59:59, [subsecond] shows 500 and [unix_timestamp] keeps the whole-second field -1. On the
  // 12-hour clock, midnight is 12 AM, noon is 12 PM and 13:00 is 01 PM.
  const TimeCase cases[] = {
      {{-1, 500000000}, "YYYY-MM-DD_HH-mm-ss", "1969-12-31_23-59-59"},
      {{-1, 500000000}, "[subsecond digits:3] [unix_timestamp]", "500 -1"},
      {{-2208988800, 0}, "[year]-[month]-[day] [weekday]", "1900-01-01 Monday"},
      {{1704067200, 0}, "[hour repr:12]:[minute] [period]", "12:00 AM"},
      {{1704067200 + 3600, 0}, "[hour repr:12] [period case:lower]", "01 am"},
      {{1704067200 + 12 * 3600, 0}, "[hour repr:12] [period]", "12 PM"},
      {{1704067200 + 13 * 3600, 0}, "[hour repr:12 padding:none] [period]", "1 PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format_date(c.format, c.time), c.expected);
  }
}

}  // namespace
}  // namespace tolvik::rules
