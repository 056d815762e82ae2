// The program's log: any thread names a level, a target and a message; events that pass the
// filter are formatted on the calling thread and queued for the daily file. Events at WARN and
// above that pass the filter are also kept in the diagnostics buffer once one is attached.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "diagnostics/buffer.hpp"
#include "diagnostics/filter.hpp"
#include "diagnostics/log_writer.hpp"
#include "state/state.hpp"

namespace tolvik::diagnostics {

// The environment variable holding the filter directives.
inline constexpr const char* kFilterVariable = "TOLVIK_LOG";

// Formats, filters and routes events to a writer (and a buffer); the process-wide one is
// installed by init_logging.
class Logger {
 public:
  Logger(Filter filter, LogWriter* writer, Clock clock)
      : filter_(std::move(filter)), writer_(writer), clock_(std::move(clock)) {}

  [[nodiscard]] bool enabled(Level level, std::string_view target) const {
    return filter_.enabled(level, target);
  }
  [[nodiscard]] const Filter& filter() const { return filter_; }
  void log(Level level, std::string_view target, std::string_view message);
  void attach_buffer(state::State<DiagnosticBuffer>* buffer) { buffer_ = buffer; }

 private:
  Filter filter_;
  LogWriter* writer_;
  Clock clock_;
  std::atomic<state::State<DiagnosticBuffer>*> buffer_ = nullptr;
};

// Starts the log in `folder` (which the caller has created): the day's file, the writer thread,
// the filter from TOLVIK_LOG (bad directives noted on stderr), the facade bridge, then the
// event "Tracing initialized, log dir: " + folder. Fails with the text that ends the program;
// a second call fails.
[[nodiscard]] std::expected<void, std::string> init_logging(const std::string& folder);

// Writes every queued line and stops the writer; later events are dropped.
void shutdown_logging();

// Keeps WARN and ERROR events in `buffer` from now on; it must live as long as the process.
void attach_buffer(state::State<DiagnosticBuffer>& buffer);

// Cheap: true only when the log is running and its filter lets the event through.
[[nodiscard]] bool enabled(Level level, std::string_view target);

void log(Level level, std::string_view target, std::string_view message);

// Formats the message only when the event passes the filter.
template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, std::string_view(fmt::format(format, std::forward<A>(args)...)));
}

// The bridge for foreign logging facades (GLib's and WebKit's messages): installed before
// init_logging, it is called once by it with the most detailed level the filter lets through
// (nullopt: nothing), so the facade can discard finer records at once; the records it forwards
// come back through log() with their own level, target and message.
using FacadeBridge = void (*)(std::optional<Level> max_level);
void set_facade_bridge(FacadeBridge bridge);

}  // namespace tolvik::diagnostics
