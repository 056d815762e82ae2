// Image batches: worker count, chunks, the preview, and the undo record of created outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/fake_app.hpp"

#include "image/batch.hpp"
#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "undo/undo.hpp"

namespace tolvik::image {
namespace {

using tolvik::testing::read_file;
using tolvik::testing::TempDir;

using tolvik::testing::FakeApp;

std::vector<std::size_t> sizes(const std::vector<std::vector<std::size_t>>& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

std::vector<std::string> names(std::size_t n, const char* ext = "jpg") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(fmt::format("/d/f{}.{}", i, ext));
  return out;
}

TEST(WorkerCount, ProcessorsLessTwoWithinLimits) {
  const std::tuple<unsigned, std::size_t, std::size_t> cases[] = {
      {8, 100, 6}, {4, 100, 2}, {3, 100, 1}, {2, 100, 1},
      {1, 100, 1}, {0, 100, 2}, {8, 3, 3},   {8, 0, 1},
  };
  for (auto [p, n, k] : cases) {
    SCOPED_TRACE(::testing::Message() << p << " processors, " << n << " files");
    EXPECT_EQ(worker_count(p, n), k);
  }
}

TEST(PlanChunks, ConsecutiveRunsOfTheCeiling) {
  using S = std::vector<std::size_t>;
  EXPECT_EQ(sizes(plan_chunks(names(20), {}, 8)), (S{4, 4, 4, 4, 4}));
  EXPECT_EQ(sizes(plan_chunks(names(3), {}, 8)), (S{1, 1, 1}));
  EXPECT_EQ(sizes(plan_chunks(names(10), {}, 6)), (S{3, 3, 3, 1}));
  EXPECT_EQ(sizes(plan_chunks(names(5), {}, 6)), (S{2, 2, 1}));
  EXPECT_EQ(sizes(plan_chunks(names(7), {}, 1)), (S{7}));
  EXPECT_TRUE(plan_chunks({}, {}, 8).empty());
}

TEST(PlanChunks, FilesSharingAPathGoToTheFirstOnesWorkerInOrder) {
  // a.jpg and a.png both become a.png; the same path listed twice writes one output.
  std::vector<std::string> files = {"/d/a.jpg", "/d/b.jpg",   "/d/c.jpg",
                                    "/d/a.png", "/d/./b.jpg", "/d/e.jpg"};
  auto to_png = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"convert","format":"png"}])"));
  auto chunks = plan_chunks(files, to_png, 8);  // k = 6, one file each before grouping
  using S = std::vector<std::size_t>;
  EXPECT_EQ(chunks, (std::vector<S>{{0, 3}, {1, 4}, {2}, {5}}));
}

TEST(Preview, SizesAndMissingFiles) {
  TempDir dir;
  auto file = dir.write("a.bin", std::string(2048, 'x'));
  auto r = preview_image_ops({file.string(), (dir / "missing.png").string(), dir.str()});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(json::to_compact(r[0]),
            R"({"original_path":")" + file.string() +
                R"(","new_path":null,"error":null,"original_size":2048,"new_size":null})");
  EXPECT_EQ(r[1].error, "文件不存在");
  EXPECT_EQ(r[1].original_size, 0u);
  EXPECT_FALSE(r[2].error);  // a folder counts as readable
}

struct Batch : ::testing::Test {
  TempDir dir;
  commands::StateRegistry registry;
  FakeApp app{registry};
  Batch() { registry.manage(undo::UndoState{}); }
  std::vector<undo::UndoRecord> records() { return app.state<undo::UndoState>().lock()->records; }
};

TEST_F(Batch, RecordListsOnlyCreatedOutputs) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    auto p = dir / fmt::format("p{}.jpg", i);
    fixtures::write_image(p, 16, 12);
    files.push_back(p.string());
  }
  fixtures::write_image(dir / "p0.png", 4, 4);  // taken: p0 fails
  auto to_png = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"convert","format":"png"}])"));
  auto results = execute_image_ops(app, files, to_png, 4);
  ASSERT_EQ(results.size(), 5u);
  std::size_t failed = 0;
  for (const auto& r : results) failed += r.error.has_value();
  EXPECT_EQ(failed, 1u);
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(undo::operation_name(recs[0].operation), "image_process");
  auto data = recs[0].data();
  EXPECT_EQ(data["processed"].size(), 4u);
  for (const auto& item : data["processed"]) {
    EXPECT_TRUE(item["new_path"].get<std::string>().ends_with(".png"));
  }

  // Written back over their sources: a record with an empty list.
  auto again = execute_image_ops(app, files, {}, 1);
  EXPECT_EQ(json::to_compact(again).find("\"error\":\""), std::string::npos);
  recs = records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[1].data()["processed"].empty());
}

// Undo once deleted whatever stood at an output's path, even a file that arrived after the
// output had been removed.
TEST_F(Batch, UndoDeletesAnOutputOnlyWhileItIsTheFileTheBatchWrote) {
  struct Case {
    const char* label;
    void (*meddle)(const std::filesystem::path& output);
    bool deleted;
  };
  const Case cases[] = {
      {"untouched", [](const std::filesystem::path&) {}, true},
      {"removed, another file put there",
       [](const std::filesystem::path& out) {
         std::filesystem::remove(out);
         TempDir::write_at(out, "a newcomer");
       },
       false},
      {"written over in place",
       [](const std::filesystem::path& out) {
         std::ofstream(out, std::ios::binary | std::ios::app) << "more";
       },
       false},
  };
  auto to_png = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"convert","format":"png"}])"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = dir / "s.jpg";
    auto output = dir / "s.png";
    fixtures::write_image(source, 16, 12);
    auto results = execute_image_ops(app, {source.string()}, to_png, 1);
    ASSERT_FALSE(results.at(0).error) << *results[0].error;
    c.meddle(output);
    std::string before = read_file(output);
    ASSERT_TRUE(undo::undo_operation(app.state<undo::UndoState>(), records().back().id));
    EXPECT_EQ(std::filesystem::exists(output), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(read_file(output), before);
    }
    EXPECT_TRUE(std::filesystem::exists(source));
    std::filesystem::remove(output);
  }
}

// Six large images decoded at once on six workers once took 8 GB; a batch now keeps its
// decoded pixels within one budget.
TEST(PixelBudget, AWorkerWaitsForRoomAndAnImageLargerThanTheBudgetRunsAlone) {
  PixelBudget budget(100);
  std::atomic<bool> second_in{false};
  std::optional<PixelBudget::Share> first;
  first.emplace(budget.take(60));
  std::thread second([&] {
    auto share = budget.take(60);
    second_in = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_in);  // 60 + 60 does not fit in 100
  first.reset();
  second.join();
  EXPECT_TRUE(second_in);
  { auto alone = budget.take(500); }  // nothing held: it runs
  auto a = budget.take(40);
  auto b = budget.take(60);  // fits beside
}

TEST_F(Batch, OneProcessorKeepsListOrderAndAllFailingMakesNoRecord) {
  std::vector<std::string> files = {(dir / "x.png").string(), (dir / "y.webp").string(),
                                    (dir / "z.jpg").string()};
  auto results = execute_image_ops(app, files, {}, 1);
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].original_path, files[i]);
    EXPECT_TRUE(results[i].error);
  }
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(execute_image_ops(app, {}, {}, 8).empty());
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace tolvik::image

namespace tolvik::image {
namespace {

TEST_F(Batch, CancelFinishesTheFileUnderWayAndStartsNoOther) {
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    auto p = dir / fmt::format("c{}.jpg", i);
    fixtures::write_image(p, 1000, 750);
    files.push_back(p.string());
  }
  auto to_png = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"convert","format":"png"}])"));
  auto output = [&](std::size_t i) { return (dir / fmt::format("c{}.png", i)).string(); };

  std::vector<ImageResult> results;
  std::thread batch([&] { results = execute_image_ops(app, files, to_png, 1); });
  while (!std::filesystem::exists(output(0))) std::this_thread::yield();
  app.cancel_batch();
  batch.join();

  ASSERT_EQ(results.size(), files.size());
  std::size_t written = 0, cancelled = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = results[i];
    EXPECT_EQ(r.original_path, files[i]);
    // The reply and the disk agree.
    EXPECT_EQ(r.new_path.has_value(), std::filesystem::exists(output(i)));
    written += r.new_path.has_value();
    cancelled += r.error == "已取消";
    EXPECT_TRUE(r.new_path.has_value() || r.error == "已取消") << r.error.value_or("");
  }
  EXPECT_GE(written, 1u);
  EXPECT_GE(cancelled, 1u);
  EXPECT_EQ(written + cancelled, files.size());
  auto events = app.payloads();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(),
            (nlohmann::json{{"command", "execute_image_ops"}, {"done", 0}, {"total", 10}}));
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"command", "execute_image_ops"}, {"done", 10}, {"total", 10}}));

  // One undo takes back every output the batch wrote.
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].data()["processed"].size(), written);
  ASSERT_TRUE(undo::undo_operation(app.state<undo::UndoState>(), recs[0].id));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(output(i)));
    EXPECT_TRUE(std::filesystem::exists(files[i]));
  }
}

}  // namespace
}  // namespace tolvik::image
