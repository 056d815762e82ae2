// Progress of a long batch for the page, as the event "tolvik://progress" with {"command",
// "done", "total"}: one when it starts, then at most one every 100 ms, and a last one when it
// ends; and whether the page asked the batch to stop (`cancel_batch`).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"

namespace tolvik::commands {

class CommandTable;

inline constexpr std::string_view kProgressEvent = "tolvik://progress";
// The error of an item a cancelled batch did not start.
inline constexpr std::string_view kCancelledText = "已取消";

class Progress {
 public:
  // A batch `command` of `total` items starts, and says so (nullopt: a count with no known end
  // yet, a scan; set_total may give one later).
  Progress(AppHandle& app, std::string_view command, std::optional<std::uint64_t> total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // The last report: done = total, since every item has its answer by then (a scan: what it
  // found).
  ~Progress();

  // A reporter that sends nothing and is never cancelled, for callers without a page.
  [[nodiscard]] static Progress& silent();

  // The number of items, once known; the batch says it starts. Before any advance().
  void set_total(std::uint64_t total);
  // `items` more are done. Any thread.
  void advance(std::uint64_t items = 1);
  // The page asked the batch to stop. Any thread.
  [[nodiscard]] bool cancelled() const { return app_ && app_->batch_cancelled(); }

 private:
  Progress() = default;
  void send(std::uint64_t done) const;

  AppHandle* app_ = nullptr;
  std::string command_;
  std::optional<std::uint64_t> total_;
  std::atomic<std::uint64_t> done_ = 0;
  std::atomic<std::int64_t> last_sent_ = 0;  // steady clock, in its ticks
};

// Registers `cancel_batch`, answered at once beside the running batch.
void register_batch_commands(CommandTable& table);

}  // namespace tolvik::commands
