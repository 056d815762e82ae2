// Category names: the extension table, UTC dates and the size thresholds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fileops/classify.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::fileops {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

// Only the extension after the last dot of the final path segment counts, lower-cased first:
// "backup.tar.gz" is archives by "gz", ".profile" and "file." have none, and "/a.jpg/b" looks at
// "b". A trailing "/" or "/." falls back to the segment before it, while a final ".." gives
// others.
TEST(TypeCategory, ByLowerCasedExtensionOfTheLastSegment) {
  const Case cases[] = {
      {"/a/Photo.JPG", "images"},     {"/a/x.webp", "images"},
      {"/a/clip.MkV", "videos"},      {"/a/s.flac", "audio"},
      {"/a/r.pptx", "documents"},     {"/a/backup.tar.gz", "archives"},
      {"/a/x.7z", "archives"},        {"/a/README", "others"},
      {"/a/.profile", "others"},      {"/a/.tar", "others"},
      {"/a/..gz", "archives"},        {"/a/file.", "others"},
      {"/a/photo.jpg.bak", "others"}, {"/a.jpg/b", "others"},
      {"/a/pics.png/", "images"},     {"/a/pics.png/.", "images"},
      {"/a/x.png/..", "others"},      {"x.Txt", "documents"},
      {"/a/f.jpé", "others"},         {"/a/clip.m\u212Av", "videos"},  // Kelvin sign lowers to k
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(type_category(c.input), c.expected);
  }
}

TEST(DateCategory, UtcCalendarDateOrUnknown) {
  using namespace std::chrono;
  // Builds a UTC time point from a calendar day plus hours and minutes, wrapped as the optional
  // that date_category takes.
  auto at = [](sys_days day, hours h, minutes m) {
    return std::optional<platform::FileTime>(day + h + m);
  };
  EXPECT_EQ(date_category(at(2024y / February / 29, 23h, 30min)), "2024-02-29");
  EXPECT_EQ(date_category(at(1970y / January / 1, 0h, 0min)), "1970-01-01");
  EXPECT_EQ(date_category(at(9999y / December / 31, 23h, 59min)), "9999-12-31");
  // One second before the 1970 epoch already counts as unknown, so a time before 1970 never gets a
  // date.
  EXPECT_EQ(date_category(platform::FileTime(sys_days(1969y / December / 31) + 23h + 59min + 59s)),
            "unknown");
  EXPECT_EQ(date_category(at(12024y / March / 1, 0h, 0min)), "12024-03-01");
  // Past std::chrono::year's 32,767: the year goes on instead of wrapping.
  auto on_day = [](std::int64_t d) { return platform::FileTime(sys_days(days(d)) + 12h); };
  EXPECT_EQ(date_category(on_day(11248737)), "32767-12-31");
  EXPECT_EQ(date_category(on_day(11248738)), "32768-01-01");
  EXPECT_EQ(date_category(on_day(13890231)), "40000-02-29");
  // The largest representable file time still yields a date rather than unknown.
  EXPECT_EQ(date_category(platform::FileTime::max()), "292277026596-12-04");
  EXPECT_EQ(date_category(std::nullopt), "unknown");
}

TEST(SizeCategory, Thresholds) {
  // The thresholds are 1,048,576 (1 MiB) and 10,485,760 (10 MiB) bytes, and each bound is the
  // first size of the next category. An unknown size counts as small.
  EXPECT_EQ(size_category(0), "small");
  EXPECT_EQ(size_category(1048575), "small");
  EXPECT_EQ(size_category(1048576), "medium");
  EXPECT_EQ(size_category(10485759), "medium");
  EXPECT_EQ(size_category(10485760), "large");
  EXPECT_EQ(size_category(std::nullopt), "small");
}

TEST(CategoryOf, ReadsMetadataAndIgnoresTheLocalTimeZone) {
  testing::TempDir dir;
  auto file = dir.write("f.txt", "x").string();
  // 2024-02-29 23:30:00 UTC.
  const timespec times[2] = {{1709249400, 0}, {1709249400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  EXPECT_EQ(category_of("date", file), "2024-02-29");
  // Restores the caller's TZ so that later tests see the zone they started with.
  if (old_tz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(category_of("date", (dir / "gone").string()), "unknown");
  // -1 s plus 500,000,000 ns is half a second before the epoch, and it is treated as unknown.
  const timespec before_1970[2] = {{-1, 500000000}, {-1, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), before_1970, 0), 0);
  EXPECT_EQ(category_of("date", file), "unknown");
  // A missing file has no size, so it lands in small.
  EXPECT_EQ(category_of("size", (dir / "gone").string()), "small");
  EXPECT_EQ(category_of("type", file), "documents");
  // Rule names are matched exactly and case-sensitively. Any other rule, even the empty one, gives
  // others.
  for (const char* by : {"Type", "DATE", "", "name"}) {
    EXPECT_EQ(category_of(by, file), "others") << by;
  }
}

}  // namespace
}  // namespace tolvik::fileops
