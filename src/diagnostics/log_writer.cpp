/*
 * Writes log lines to one file per UTC day from a dedicated thread. Lines are pushed into a
 * bounded LineQueue, and run() takes them in batches. It opens the next day's file once the write
 * time passes the stored change point. stop() closes the queue and joins the thread once the
 * remaining lines are written.
 */
#include "diagnostics/log_writer.hpp"

#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "text/utc_time.hpp"

namespace tolvik::diagnostics {

namespace {

std::expected<platform::AppendFile, platform::IoError> open_day_file(const std::string& folder,
                                                                     TimePoint t) {
  return platform::AppendFile::open(platform::join(folder, log_file_name(t)));
}

// A failed write loses these lines, as does a writer without a file; the writer goes on.
void write_all(std::optional<platform::AppendFile>& file, const std::string& text) {
  if (file) (void)file->write_all(text);
}

}  // namespace

std::string rfc3339_micros(TimePoint t) {
  return text::utc_rfc3339_micros(std::chrono::floor<std::chrono::microseconds>(t));
}

std::string format_line(TimePoint t, Level level, std::string_view message) {
  // The level is right-aligned to width 5, so "INFO" becomes " INFO" and "ERROR" keeps its width.
  return fmt::format("{} {:>5} {}\n", rfc3339_micros(t), level_name(level), message);
}

std::string log_file_name(TimePoint t) {
  return "tolvik.log." + text::utc_date(std::chrono::floor<std::chrono::days>(t));
}

TimePoint next_day_change(TimePoint t) {
  // The midnight that ends t's day: a time at 13:05 gives 00:00 of the next day.
  return std::chrono::floor<std::chrono::days>(t) + std::chrono::days(1);
}

bool LineQueue::push(std::string line) {
  {
    std::lock_guard l(mutex_);
    // A closed or full queue drops the line and returns false.
    if (closed_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

std::deque<std::string> LineQueue::take() {
  std::unique_lock l(mutex_);
  // After close(), lines still queued are returned first; only an empty queue after close returns
  // an empty deque, which ends run().
  ready_.wait(l, [&] { return closed_ || !lines_.empty(); });
  return std::exchange(lines_, {});
}

void LineQueue::close() {
  {
    std::lock_guard l(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::expected<std::unique_ptr<LogWriter>, std::string> LogWriter::start(std::string folder,
                                                                        Clock clock,
                                                                        std::size_t capacity) {
  auto fail = [](std::string why) {
    return std::unexpected("initializing rolling file appender failed: " + why);
  };
  TimePoint now = clock();
  std::optional<platform::AppendFile> file;
  const std::string path = platform::join(folder, log_file_name(now));
  if (auto fd = open_day_file(folder, now)) {
    file = std::move(*fd);
  } else if (platform::entry_kind(path, true) == platform::EntryKind::Other) {
    // A named pipe or a device in its place: the program runs, without its log file.
    std::fputs(format_line(now, Level::Warn,
                           fmt::format("Log file {} is not a regular file; running without it",
                                       platform::to_display(path)))
                   .c_str(),
               stderr);
  } else {
    // Reached when the open failed for any reason other than a non-file entry: the folder is
    // created and the open is tried once more.
    if (auto made = platform::create_dir_all(folder); !made) {
      return fail("failed to create log directory: " + made.error().text());
    }
    fd = open_day_file(folder, now);
    if (!fd) return fail("failed to create log file: " + fd.error().text());
    file = std::move(*fd);
  }
  std::unique_ptr<LogWriter> writer(new LogWriter(std::move(folder), std::move(clock), capacity,
                                                  std::move(file), next_day_change(now)));
  try {
    // The thread holds a raw pointer; the destructor's stop() joins it before the writer is freed.
    writer->thread_ = std::thread([w = writer.get()] { w->run(); });
  } catch (const std::system_error& e) {
    // Returning here destroys the writer, whose stop() finds no joinable thread.
    return std::unexpected(std::string("unable to start the log writer thread: ") + e.what());
  }
  return writer;
}

LogWriter::LogWriter(std::string folder, Clock clock, std::size_t capacity,
                     std::optional<platform::AppendFile> file, TimePoint next_change)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      queue_(capacity),
      file_(std::move(file)),
      next_change_(next_change) {}

LogWriter::~LogWriter() { stop(); }

void LogWriter::stop() {
  // call_once lets shutdown_logging and the destructor both call stop, while the join happens only
  // once.
  std::call_once(stopped_, [this] {
    queue_.close();
    if (thread_.joinable()) thread_.join();
  });
}

void LogWriter::run() {
  std::string pending;
  while (true) {
    auto lines = queue_.take();
    if (lines.empty()) break;
    for (auto& line : lines) {
      // The day is decided at write time, not when the event was formatted.
      TimePoint now = clock_();
      if (now >= next_change_) {
        // From now, so a day without lines gets no file.
        next_change_ = next_day_change(now);
        auto fd = open_day_file(folder_, now);
        if (fd) {
          // Lines of this batch from before the change go to the old file first.
          write_all(file_, pending);
          pending.clear();
          file_ = std::move(*fd);
        } else {
          // The old file stays in use, and next_change_ has already moved, so no retry comes
          // before the following day.
          std::fprintf(stderr, "Couldn't create writer for logs: %s\n", fd.error().text().c_str());
        }
      }
      pending += line;
    }
    write_all(file_, pending);
    pending.clear();
  }
}

}  // namespace tolvik::diagnostics
