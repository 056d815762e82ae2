/*
 * Reports a batch's progress to the page as AppHandle events. Concurrent workers call advance, and
 * at most one report goes out per interval, besides the start and final reports. It also registers
 * the command that cancels the running batch.
 */
#include "commands/progress.hpp"

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace tolvik::commands {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

std::int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

Progress::Progress(AppHandle& app, std::string_view command, std::optional<std::uint64_t> total)
    : app_(&app), command_(command), total_(total), last_sent_(now_ticks()) {
  app.begin_batch();
  if (total) send(0);
}

void Progress::set_total(std::uint64_t total) {
  if (!app_) return;
  total_ = total;
  send(0);
}

Progress::~Progress() {
  if (app_) send(total_.value_or(done_.load()));
}

Progress& Progress::silent() {
  // The default constructor leaves app_ null, so every method of this instance returns early and
  // cancelled() is false.
  static Progress none;
  return none;
}

void Progress::advance(std::uint64_t items) {
  if (!app_) return;
  // fetch_add returns the count before this call, so adding items gives the running total as this
  // thread sees it.
  const std::uint64_t done = done_.fetch_add(items) + items;
  const std::int64_t now = now_ticks();
  std::int64_t last = last_sent_.load();
  if (now - last < std::chrono::steady_clock::duration(kInterval).count()) return;
  // One of the threads that find the interval over sends the report.
  if (!last_sent_.compare_exchange_strong(last, now)) return;
  send(done);
}

void Progress::send(std::uint64_t done) const {
  nlohmann::json payload{{"command", command_}, {"done", done}, {"total", nullptr}};
  if (total_) payload["total"] = *total_;
  app_->emit(kProgressEvent, payload);
}

void register_batch_commands(CommandTable& table) {
  table.add("cancel_batch", [](const Args&, AppHandle& app) {
    app.cancel_batch();
    return Reply::success("null");
  });
  table.run_at_once("cancel_batch");
}

}  // namespace tolvik::commands
