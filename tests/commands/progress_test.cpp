// The batches' progress reports and the stop request that cancel_batch makes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "commands/progress.hpp"
#include "support/fake_app.hpp"

namespace tolvik::commands {
namespace {

using testing::FakeApp;

// Builds the expected payload; `total` is null when the count is not known ahead.
nlohmann::json report(std::string_view command, std::uint64_t done, nlohmann::json total) {
  return {{"command", command}, {"done", done}, {"total", total}};
}

// Four threads make 20000 advances in all; the reporter sends done 0 when it is created and the
// full count when it is destroyed at the end of the block, and throttles the reports in between,
// so fewer than 100 arrive.
TEST(Progress, ReportsTheStartThenAtMostEveryIntervalAndTheEnd) {
  StateRegistry registry;
  FakeApp app(registry);
  constexpr std::uint64_t kItems = 20000;
  {
    Progress progress(app, "execute_rename", kItems);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (std::uint64_t i = 0; i < kItems / 4; ++i) progress.advance();
      });
    }
    for (auto& t : threads) t.join();
  }
  auto events = app.payloads();
  ASSERT_GE(events.size(), 2u);
  EXPECT_LT(events.size(), 100u);  // far fewer reports than items
  EXPECT_EQ(events.front(), report("execute_rename", 0, kItems));
  EXPECT_EQ(events.back(), report("execute_rename", kItems, kItems));
  for (const auto& e : app.events()) EXPECT_TRUE(e.starts_with("tolvik://progress ")) << e;
}

// A Progress made without a total sends no start report, and its only report is the final count
// with a null total; set_total(2) sends the 0-of-2 report, and the end sends 2 of 2.
TEST(Progress, ACountWithoutTotalEndsWithWhatItFound) {
  StateRegistry registry;
  FakeApp app(registry);
  {
    Progress scan(app, "scan_folder", std::nullopt);
    scan.advance(3);
  }
  {
    Progress undo(app, "undo_operation", std::nullopt);
    undo.set_total(2);
    undo.advance(2);
  }
  auto events = app.payloads();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], report("scan_folder", 3, nullptr));
  EXPECT_EQ(events[1], report("undo_operation", 0, 2));
  EXPECT_EQ(events[2], report("undo_operation", 2, 2));
}

// cancel_batch runs at once instead of being queued, replies null, and marks the Progress that is
// running as cancelled; one created afterwards starts uncancelled, and silent() is never cancelled
// and sends nothing.
TEST(Progress, CancelBatchStopsTheRunningBatchOnlyAndIsAnsweredAtOnce) {
  StateRegistry registry;
  FakeApp app(registry);
  CommandTable table;
  register_batch_commands(table);
  EXPECT_TRUE(table.runs_at_once("cancel_batch"));

  Progress first(app, "execute_image_ops", 3);
  EXPECT_FALSE(first.cancelled());
  auto reply = dispatch_text(table, "cancel_batch", "{}", app);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_TRUE(first.cancelled());
  // The next batch starts afresh.
  Progress next(app, "execute_file_ops", 1);
  EXPECT_FALSE(next.cancelled());
  // A reporter without a page sends nothing and is never stopped.
  app.cancel_batch();
  EXPECT_FALSE(Progress::silent().cancelled());
  Progress::silent().advance();
}

}  // namespace
}  // namespace tolvik::commands
