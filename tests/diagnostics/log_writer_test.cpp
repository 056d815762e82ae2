// The daily log: line form and file name with fixed times, the writer's file switch at the UTC
// day change, appending, and the bounded queue that drops instead of waiting.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "diagnostics/log.hpp"
#include "diagnostics/log_writer.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::read_file;
using testing::TempDir;

// sys_days of the date is midnight UTC and the rest is added as durations, so at(2026, 1, 2, 0, 0,
// 0, 42) is 42 µs past that midnight.
TimePoint at(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0, int us = 0) {
  return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s) +
         microseconds(us);
}

// A clock the test moves; read from the writer thread.
struct TestClock {
  // The clock is held as a raw count in an atomic because the writer thread reads it while the
  // test sets it.
  std::atomic<TimePoint::rep> ticks;
  explicit TestClock(TimePoint t) : ticks(t.time_since_epoch().count()) {}
  void set(TimePoint t) { ticks = t.time_since_epoch().count(); }
  Clock clock() {
    // The lambda captures this, so a TestClock must outlive every writer given its clock.
    return [this] { return TimePoint(TimePoint::duration(ticks.load())); };
  }
};

TEST(LogLine, TimeLevelAndMessage) {
  struct Case {
    TimePoint t;
    Level level;
    const char* message;
    const char* line;
  };
  // INFO and WARN get a leading space to fill five columns, and microseconds always take six
  // digits. A newline in the message is written as is, and 1999 ns is cut down to 000001.
  const Case cases[] = {
      {at(2026, 12, 14, 8, 5, 9), Level::Info, "Tolvik started",
       "2026-12-14T08:05:09.000000Z  INFO Tolvik started\n"},
      {at(2026, 1, 2, 23, 59, 59, 999999), Level::Error, "boom",
       "2026-01-02T23:59:59.999999Z ERROR boom\n"},
      {at(2026, 1, 2, 0, 0, 0, 42), Level::Warn, "w", "2026-01-02T00:00:00.000042Z  WARN w\n"},
      {at(2026, 1, 2), Level::Debug, "two\nlines",
       "2026-01-02T00:00:00.000000Z DEBUG two\nlines\n"},
      {at(2026, 1, 2) + nanoseconds(1999), Level::Trace, "",
       "2026-01-02T00:00:00.000001Z TRACE \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(format_line(c.t, c.level, c.message), c.line);
  }
}

TEST(LogFile, NamedByTheUtcDate) {
  // The last microsecond of a day still names that day's file.
  EXPECT_EQ(log_file_name(at(2026, 12, 14, 23, 59, 59, 999999)), "tolvik.log.2026-12-14");
  EXPECT_EQ(log_file_name(at(2026, 3, 5)), "tolvik.log.2026-03-05");
  EXPECT_EQ(next_day_change(at(2026, 12, 31, 17, 3)), at(2027, 1, 1));
  // Exactly at midnight, the next change is the following midnight, not the same instant.
  EXPECT_EQ(next_day_change(at(2026, 12, 31)), at(2027, 1, 1));
}

TEST(LogWriterThread, AppendsToTheDaysFileAndSwitchesAtTheDayChange) {
  TempDir dir;
  // The existing line shows that the writer appends rather than truncating.
  dir.write("tolvik.log.2026-12-14", "earlier line\n");
  TestClock clock(at(2026, 12, 14, 23, 59, 59));
  auto writer = LogWriter::start(dir.str(), clock.clock());
  ASSERT_TRUE(writer) << writer.error();
  EXPECT_TRUE((*writer)->submit("a\n"));
  (*writer)->stop();
  EXPECT_EQ(read_file(dir / "tolvik.log.2026-12-14"), "earlier line\na\n");

  // The second writer opens on the 14th again, and the clock passes two day changes before any
  // line arrives.
  writer = LogWriter::start(dir.str(), clock.clock());
  ASSERT_TRUE(writer);
  clock.set(at(2026, 12, 16, 0, 0, 1));  // the 15th had no lines, so it gets no file
  EXPECT_TRUE((*writer)->submit("b\n"));
  EXPECT_TRUE((*writer)->submit("c\n"));
  (*writer)->stop();
  // After stop, submit refuses the line and nothing more is written.
  EXPECT_FALSE((*writer)->submit("after stop\n"));
  EXPECT_EQ(read_file(dir / "tolvik.log.2026-12-14"), "earlier line\na\n");
  EXPECT_FALSE(fs::exists(dir / "tolvik.log.2026-12-15"));
  EXPECT_EQ(read_file(dir / "tolvik.log.2026-12-16"), "b\nc\n");
}

// A folder takes the next day's file name, so the switch fails. The writer reports this on stderr
// and keeps writing to the 14th's file.
TEST(LogWriterThread, NewDaysFileThatCannotBeOpenedKeepsTheOldOne) {
  TempDir dir;
  fs::create_directory(dir / "tolvik.log.2026-12-15");
  TestClock clock(at(2026, 12, 14, 12));
  auto writer = LogWriter::start(dir.str(), clock.clock());
  ASSERT_TRUE(writer);
  clock.set(at(2026, 12, 15, 1));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE((*writer)->submit("x\n"));
  (*writer)->stop();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Couldn't create writer for logs: Is a directory (os error 21)"))
      << err;
  EXPECT_EQ(read_file(dir / "tolvik.log.2026-12-14"), "x\n");
}

TEST(LogWriterThread, StartFailsWhenTheFileCannotBeCreated) {
  TempDir dir;
  dir.write("file", "");
  // The log folder would sit under a regular file, so creating it fails and start returns the
  // error text.
  auto writer = LogWriter::start((dir / "file" / "logs").string(), [] { return at(2026, 1, 1); });
  ASSERT_FALSE(writer);
  EXPECT_TRUE(writer.error().starts_with(
      "initializing rolling file appender failed: failed to create log directory: "))
      << writer.error();

  fs::create_directory(dir / "logs");
  // Here the folder exists but the day's file name is taken by a folder, so opening the file
  // fails.
  fs::create_directory(dir / "logs" / "tolvik.log.2026-01-01");
  writer = LogWriter::start((dir / "logs").string(), [] { return at(2026, 1, 1); });
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(),
            "initializing rolling file appender failed: failed to create log file: Is a directory "
            "(os error 21)");
}

// A named pipe as the day's file held the start until something read it, then took the log.
TEST(LogWriterThread, NamedPipeInTheFilesPlaceIsRefusedWithAWarning) {
  TempDir dir;
  const fs::path pipe = dir / "tolvik.log.2026-01-01";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // With a reader at the other end, so that opening it would not wait.
  int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::testing::internal::CaptureStderr();
  auto writer = LogWriter::start(dir.str(), [] { return at(2026, 1, 1); });
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(writer) << writer.error();
  EXPECT_TRUE((*writer)->submit("x\n"));
  (*writer)->stop();
  // The warning goes to stderr in log line form, with the clock's time. The writer then runs with
  // no file, so "x" is accepted but goes nowhere.
  EXPECT_EQ(err, "2026-01-01T00:00:00.000000Z  WARN Log file " + pipe.string() +
                     " is not a regular file; running without it\n");
  char buf[8];
  // A read of 0 bytes is end of file: the pipe is empty and no writer holds it open.
  EXPECT_EQ(::read(reader, buf, sizeof buf), 0) << "nothing went into the pipe";
  ::close(reader);
  // The pipe is left where it was, not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST(LogQueue, DropsTheNewLineWhenFull) {
  // A push at capacity returns false at once instead of waiting, and the new line is lost.
  LineQueue queue(kQueueCapacity);
  for (std::size_t i = 0; i < kQueueCapacity; ++i) ASSERT_TRUE(queue.push("l"));
  EXPECT_FALSE(queue.push("dropped"));
  // take hands back every queued line at once, which makes room for new pushes.
  auto lines = queue.take();
  EXPECT_EQ(lines.size(), kQueueCapacity);
  EXPECT_TRUE(queue.push("room again"));
  // After close, pushes fail, but lines already queued can still be taken until the queue is
  // empty.
  queue.close();
  EXPECT_FALSE(queue.push("closed"));
  EXPECT_EQ(queue.take().front(), "room again");
  EXPECT_TRUE(queue.take().empty());
}

TEST(Logger, FiltersFormatsAndKeepsWarningsInTheBuffer) {
  TempDir dir;
  auto writer = LogWriter::start(dir.str(), [] { return at(2026, 5, 6, 7, 8, 9, 10); });
  ASSERT_TRUE(writer);
  state::State<DiagnosticBuffer> buffer(DiagnosticBuffer{});
  // Debug is below info, and "noisy" is off whatever the level, so only three of the five lines
  // pass. The logger gets a raw pointer from writer->get(), so the writer must outlive it.
  Logger logger(parse_filter("info,noisy=off"), writer->get(),
                [] { return at(2026, 5, 6, 7, 8, 9, 10); });
  logger.attach_buffer(&buffer);
  logger.log(Level::Info, "tolvik_lib", "Tolvik started");
  logger.log(Level::Debug, "tolvik_lib", "hidden");
  logger.log(Level::Error, "noisy", "hidden too");
  logger.log(Level::Warn, "tolvik_lib::watch", "slow");
  logger.log(Level::Error, "tolvik_lib", "broken");
  (*writer)->stop();
  // stop ran first so that every queued line reached the file before it is read.
  EXPECT_EQ(read_file(dir / "tolvik.log.2026-05-06"),
            "2026-05-06T07:08:09.000010Z  INFO Tolvik started\n"
            "2026-05-06T07:08:09.000010Z  WARN slow\n"
            "2026-05-06T07:08:09.000010Z ERROR broken\n");
  // Only the WARN and ERROR events reach the buffer, with the same timestamp text as the file.
  // Their level names carry no padding.
  EXPECT_EQ(export_diagnostics(*buffer.lock()),
            "[2026-05-06T07:08:09.000010Z] [WARN] slow\n"
            "[2026-05-06T07:08:09.000010Z] [ERROR] broken\n");
}

}  // namespace
}  // namespace tolvik::diagnostics
