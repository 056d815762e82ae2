// GLib's log messages (GTK's, WebKit's, the indicator's) into the program's log.
#include <glib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include "diagnostics/log.hpp"
#include "framework/gtk/internal.hpp"

namespace tolvik::framework::gtk {

namespace {

std::atomic<int> g_glib_max_level = -1;  // -1: the log has not started

// What reaches this writer is the libraries' own account of themselves (GTK's failed
// assertions are criticals): a warning in our log, unless it ends the process.
diagnostics::Level level_of(GLogLevelFlags flags) {
  if (flags & G_LOG_LEVEL_ERROR) return diagnostics::Level::Error;
  if (flags & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) return diagnostics::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return diagnostics::Level::Info;
  return diagnostics::Level::Debug;
}

GLogWriterOutput glib_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                 gpointer) {
  int max = g_glib_max_level.load(std::memory_order_relaxed);
  if (max < 0) return g_log_writer_default(flags, fields, n_fields, nullptr);
  auto level = level_of(flags);
  if (static_cast<int>(level) > max) return G_LOG_WRITER_HANDLED;
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0) continue;  // only text fields
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  diagnostics::log(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

void glib_facade_bridge(std::optional<diagnostics::Level> max_level) {
  g_glib_max_level.store(max_level ? static_cast<int>(*max_level) : 0);
}

}  // namespace

void install_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(glib_log_writer, nullptr, nullptr);
    diagnostics::set_facade_bridge(glib_facade_bridge);
  });
}

}  // namespace tolvik::framework::gtk
