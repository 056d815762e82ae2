// The daily log file: the line form, the file name of a UTC day, and the writer that takes lines
// from a bounded queue on a thread of its own and switches files at the UTC day change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "diagnostics/filter.hpp"
#include "platform/append_file.hpp"

namespace tolvik::diagnostics {

using TimePoint = std::chrono::system_clock::time_point;
// Where the log takes the time; a seam so tests can fix it. Called from any thread.
using Clock = std::function<TimePoint()>;

inline constexpr std::size_t kQueueCapacity = 128'000;

// "2026-12-14T08:05:09.000042Z": UTC, six fraction digits.
[[nodiscard]] std::string rfc3339_micros(TimePoint t);
// The time, the level right-aligned in five characters, the message, a line feed.
[[nodiscard]] std::string format_line(TimePoint t, Level level, std::string_view message);
// "tolvik.log.2026-12-14" for any time of that UTC day.
[[nodiscard]] std::string log_file_name(TimePoint t);
// The start of the UTC day after the one holding `t`.
[[nodiscard]] TimePoint next_day_change(TimePoint t);

// A first-in, first-out queue of lines that refuses a line when full instead of waiting.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  // False (the line is dropped) when the queue is full or closed.
  bool push(std::string line);
  // Waits for lines and takes all of them in order; empty once closed and drained.
  [[nodiscard]] std::deque<std::string> take();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t capacity_;
  bool closed_ = false;
};

class LogWriter {
 public:
  // Opens the day's file in `folder` (appending, created when missing) and starts the writer
  // thread; fails with the text that ends the program. When a named pipe or a device stands in
  // the file's place, a warning goes to standard error and the writer runs without a file.
  [[nodiscard]] static std::expected<std::unique_ptr<LogWriter>, std::string> start(
      std::string folder, Clock clock, std::size_t capacity = kQueueCapacity);

  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  ~LogWriter();

  // Queues a formatted line; false when it was dropped. Never waits for the writer.
  bool submit(std::string line) { return queue_.push(std::move(line)); }
  // Writes every queued line, then ends the thread and closes the file. Later lines are dropped.
  void stop();

 private:
  LogWriter(std::string folder, Clock clock, std::size_t capacity,
            std::optional<platform::AppendFile> file, TimePoint next_change);
  void run();

  std::string folder_;
  Clock clock_;
  LineQueue queue_;
  std::optional<platform::AppendFile> file_;  // none while the day's file is not a regular file
  TimePoint next_change_;
  std::thread thread_;
  std::once_flag stopped_;
};

}  // namespace tolvik::diagnostics
