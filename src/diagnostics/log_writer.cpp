#include "diagnostics/log_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/fs.hpp"

namespace tolvik::diagnostics {

namespace {

std::tm utc_fields(std::time_t seconds) {
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  return tm;
}

std::expected<int, platform::IoError> open_day_file(const std::string& folder, TimePoint t) {
  std::string path = platform::join(folder, log_file_name(t));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(platform::last_error());
  return fd;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write loses these lines; the writer goes on
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string rfc3339_micros(TimePoint t) {
  using namespace std::chrono;
  auto micros = floor<microseconds>(t);
  auto secs = floor<seconds>(micros);
  auto frac = (micros - secs).count();
  std::tm tm = utc_fields(system_clock::to_time_t(secs));
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(TimePoint t, Level level, std::string_view message) {
  return fmt::format("{} {:>5} {}\n", rfc3339_micros(t), level_name(level), message);
}

std::string log_file_name(TimePoint t) {
  using namespace std::chrono;
  std::tm tm = utc_fields(system_clock::to_time_t(floor<seconds>(t)));
  return fmt::format("tolvik.log.{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TimePoint next_day_change(TimePoint t) {
  return std::chrono::floor<std::chrono::days>(t) + std::chrono::days(1);
}

bool LineQueue::push(std::string line) {
  {
    std::lock_guard l(mutex_);
    if (closed_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

std::deque<std::string> LineQueue::take() {
  std::unique_lock l(mutex_);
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
  auto fd = open_day_file(folder, now);
  if (!fd) {
    if (auto made = platform::create_dir_all(folder); !made) {
      return fail("failed to create log directory: " + made.error().text());
    }
    fd = open_day_file(folder, now);
    if (!fd) return fail("failed to create log file: " + fd.error().text());
  }
  std::unique_ptr<LogWriter> writer(
      new LogWriter(std::move(folder), std::move(clock), capacity, *fd, next_day_change(now)));
  try {
    writer->thread_ = std::thread([w = writer.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("unable to start the log writer thread: ") + e.what());
  }
  return writer;
}

LogWriter::LogWriter(std::string folder, Clock clock, std::size_t capacity, int fd,
                     TimePoint next_change)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      queue_(capacity),
      fd_(fd),
      next_change_(next_change) {}

LogWriter::~LogWriter() {
  stop();
  if (fd_ >= 0) ::close(fd_);
}

void LogWriter::stop() {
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
      TimePoint now = clock_();
      if (now >= next_change_) {
        // From now, so a day without lines gets no file.
        next_change_ = next_day_change(now);
        auto fd = open_day_file(folder_, now);
        if (fd) {
          write_all(fd_, pending);
          pending.clear();
          ::close(fd_);
          fd_ = *fd;
        } else {
          std::fprintf(stderr, "Couldn't create writer for logs: %s\n", fd.error().text().c_str());
        }
      }
      pending += line;
    }
    write_all(fd_, pending);
    pending.clear();
  }
}

}  // namespace tolvik::diagnostics
