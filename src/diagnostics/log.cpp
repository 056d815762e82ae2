/*
 * Holds the process-wide logger in a global that is never destroyed. init_logging builds the
 * writer, filter and Logger once, then publishes the filter's maximum level and the logger
 * pointer. The free functions check that level before reaching the logger, so calls made before
 * init, or above every directive, return at once.
 */
#include "diagnostics/log.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/paths.hpp"

namespace tolvik::diagnostics {

void Logger::log(Level level, std::string_view target, std::string_view message) {
  if (!filter_.enabled(level, target)) return;
  TimePoint now = clock_();
  if (writer_) (void)writer_->submit(format_line(now, level, message));
  // Level values grow with detail, so only ERROR and WARN continue to the buffer.
  if (level > Level::Warn) return;
  // Null until attach_buffer runs, so earlier events reach only the file.
  if (auto* buffer = buffer_.load(std::memory_order_acquire)) {
    buffer->lock()->push(DiagnosticEntry{rfc3339_micros(now), std::string(level_name(level)),
                                         std::string(message), std::nullopt});
  }
}

namespace {

struct Global {
  std::mutex init_mutex;
  std::unique_ptr<LogWriter> writer;
  std::unique_ptr<Logger> logger;
  std::atomic<Logger*> active = nullptr;
  // The most detailed level the filter passes (0: nothing), checked before the filter.
  std::atomic<int> max_level = 0;
  std::atomic<FacadeBridge> bridge = nullptr;
};

// Never destroyed: threads may log while static destructors run.
Global& global() {
  static Global* g = new Global;
  return *g;
}

}  // namespace

std::expected<void, std::string> init_logging(const std::string& folder) {
  auto& g = global();
  std::lock_guard l(g.init_mutex);
  if (g.logger) return std::unexpected(std::string("the log is already initialized"));

  Clock clock = [] { return std::chrono::system_clock::now(); };
  auto writer = LogWriter::start(folder, clock);
  if (!writer) return std::unexpected(writer.error());

  const auto directives = platform::get_env(kFilterVariable);
  std::vector<std::string> notes;
  Filter filter = parse_filter(directives, &notes);
  // Notes go to stderr because the log itself is not running yet.
  for (const auto& note : notes) std::fprintf(stderr, "%s\n", note.c_str());

  g.writer = std::move(*writer);
  g.logger = std::make_unique<Logger>(std::move(filter), g.writer.get(), clock);
  auto max = g.logger->filter().max_level();
  // The maximum level is stored before the logger pointer is published. A value of 0 (every
  // directive "off") makes each later log() call return at the first check.
  g.max_level.store(max ? static_cast<int>(*max) : 0, std::memory_order_release);
  g.active.store(g.logger.get(), std::memory_order_release);
  if (auto bridge = g.bridge.load()) bridge(max);

  log(Level::Info, "tolvik_lib::diagnostics",
      "Tracing initialized, log dir: " + platform::to_display(folder));
  return {};
}

void shutdown_logging() {
  auto& g = global();
  std::lock_guard l(g.init_mutex);
  if (g.writer) g.writer->stop();
}

void attach_buffer(state::State<DiagnosticBuffer>& buffer) {
  // Before init_logging there is no logger, and the buffer is not attached.
  if (auto* logger = global().active.load(std::memory_order_acquire)) {
    logger->attach_buffer(&buffer);
  }
}

bool enabled(Level level, std::string_view target) {
  auto& g = global();
  // The integer check rejects events above every directive without touching the logger; the filter
  // decides the rest.
  if (static_cast<int>(level) > g.max_level.load(std::memory_order_relaxed)) return false;
  auto* logger = g.active.load(std::memory_order_acquire);
  return logger && logger->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > global().max_level.load(std::memory_order_relaxed)) return;
  if (auto* logger = global().active.load(std::memory_order_acquire)) {
    logger->log(level, target, message);
  }
}

void set_facade_bridge(FacadeBridge bridge) { global().bridge.store(bridge); }

}  // namespace tolvik::diagnostics
