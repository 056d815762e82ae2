// Image batches: worker count, chunks, the preview, outputs in place of their sources, and the
// undo record of every output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/fake_app.hpp"

#include "image/batch.hpp"
#include "image/fixtures.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "support/trash.hpp"
#include "undo/undo.hpp"

namespace tolvik::image {
namespace {

using tolvik::testing::read_file;
using tolvik::testing::TempDir;
using tolvik::testing::trash_folder;

using tolvik::testing::FakeApp;

// Reduces a plan to its chunk lengths, so expectations need not list the file indices.
std::vector<std::size_t> sizes(const std::vector<std::vector<std::size_t>>& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

// n distinct made-up paths in one folder; planning only looks at the names.
std::vector<std::string> names(std::size_t n, const char* ext = "jpg") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(fmt::format("/d/f{}.{}", i, ext));
  return out;
}

TEST(WorkerCount, ProcessorsLessTwoWithinLimits) {
  // Processors less two, at least one and at most the file count: 8 gives 6, 4 gives 2, 3 gives 1.
  // Zero processors gives 2, and zero files still gives one worker.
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
  // Chunks hold ceil(n / k) files, with k from worker_count. 20 files on 8 processors: k = 6,
  // ceil(20 / 6) = 4, so five chunks of 4. 10 files on 6: k = 4, ceil(10 / 4) = 3, giving 3, 3, 3,
  // 1.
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
  // Index 3 (a.png) joins index 0, whose conversion writes the same a.png. Index 4 (/d/./b.jpg)
  // joins index 1 as the same path. Both keep list order inside the chunk, and c and e stay alone.
  EXPECT_EQ(chunks, (std::vector<S>{{0, 3}, {1, 4}, {2}, {5}}));
}

TEST(Preview, SizesAndMissingFiles) {
  TempDir dir;
  auto file = dir.write("a.bin", std::string(2048, 'x'));
  auto r = preview_image_ops({file.string(), (dir / "missing.png").string(), dir.str()});
  ASSERT_EQ(r.size(), 3u);
  // The exact compact text pins field order and names. With no operations, the new path, error and
  // new size are null and original_size is the file's byte count.
  EXPECT_EQ(json::to_compact(r[0]),
            R"({"original_path":")" + file.string() +
                R"(","new_path":null,"error":null,"original_size":2048,"new_size":null})");
  // A missing file carries the error text and a size of zero.
  EXPECT_EQ(r[1].error, "文件不存在");
  EXPECT_EQ(r[1].original_size, 0u);
  EXPECT_FALSE(r[2].error);  // a folder counts as readable
}

// UndoState is registered before any batch runs so execute_image_ops has somewhere to add its
// record. records() copies the list while holding the state's lock.
struct Batch : ::testing::Test {
  TempDir dir;
  commands::StateRegistry registry;
  FakeApp app{registry};
  Batch() { registry.manage(undo::UndoState{}); }
  std::vector<undo::UndoRecord> records() { return app.state<undo::UndoState>().lock()->records; }
};

TEST_F(Batch, RecordListsEveryOutputAndTheSourcesItReplaced) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    auto p = dir / fmt::format("p{}.jpg", i);
    fixtures::write_image(p, 16, 12);
    files.push_back(p.string());
  }
  // p0.png already exists, so converting p0.jpg to PNG fails while the other four succeed.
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
  // Four processed entries: five files less the one that failed, all in a single record for the
  // batch.
  EXPECT_EQ(data["processed"].size(), 4u);
  for (const auto& item : data["processed"]) {
    EXPECT_TRUE(item["new_path"].get<std::string>().ends_with(".png"));
  }
  // Converting writes new paths and replaces no source, so no item keeps a copy.
  for (const auto& item : recs[0].items) EXPECT_FALSE(item.kept);

  // Written back over their sources: each source kept in the trash.
  auto again = execute_image_ops(app, files, {}, 1);
  // Empty operations write each image back to its own path. No "error" holds a string, so every
  // file succeeded.
  EXPECT_EQ(json::to_compact(again).find("\"error\":\""), std::string::npos);
  recs = records();
  ASSERT_EQ(recs.size(), 2u);
  // The second batch is a second record. Each of its five items replaced its source, whose copy
  // sits in the trash's files folder.
  ASSERT_EQ(recs[1].items.size(), 5u);
  for (const auto& item : recs[1].items) {
    EXPECT_EQ(item.new_path, item.original_path);
    ASSERT_TRUE(item.kept);
    EXPECT_EQ(std::filesystem::path(item.kept->path).parent_path(), trash_folder() / "files");
  }
}

// Resizing photos in place and undoing it once left them small: the originals were gone.
TEST_F(Batch, UndoOfAnInPlaceBatchPutsEveryOriginalBack) {
  std::vector<std::string> files;
  std::vector<std::string> originals;
  for (int i = 0; i < 3; ++i) {
    auto p = dir / fmt::format("photo{}.png", i);
    fixtures::write_image(p, 64, 48);
    files.push_back(p.string());
    originals.push_back(read_file(p));
  }
  auto shrink = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"resize","width":16,"height":null,"keep_aspect":true}])"));
  // Each 64-pixel-wide PNG is shrunk in place to 16 wide, with height following the aspect ratio.
  auto results = execute_image_ops(app, files, shrink, 4);
  for (const auto& r : results) ASSERT_FALSE(r.error) << *r.error;
  for (const auto& f : files) EXPECT_EQ(decode(f)->width, 16u);

  // Undoes the batch's record, the last one added.
  auto outcome = undo::undo_operation(app.state<undo::UndoState>(), records().back().id);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->failed.empty());
  // Six moves: each of the three outputs goes out to the trash, and each of the three originals
  // comes back from it.
  ASSERT_EQ(outcome->restored.size(), 6u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(read_file(files[i]), originals[i]);
    // The output went to the trash, and the original came back from it.
    bool output_out = false, original_in = false;
    for (const auto& r : outcome->restored) {
      // An output leaving has the file's path as from and no to; an original returning has to at
      // the file and from inside the trash.
      output_out |= r.from == files[i] && !r.to;
      original_in |= r.to == files[i] && r.from.starts_with((trash_folder() / "files").string());
    }
    EXPECT_TRUE(output_out && original_in) << json::to_compact(*outcome);
  }
  std::size_t in_trash = 0;
  // The moved-out outputs are the 16-pixel-wide images in the trash, and at least three must be
  // found there.
  for (const auto& e : std::filesystem::directory_iterator(trash_folder() / "files")) {
    in_trash += decode(e.path().string()) && decode(e.path().string())->width == 16;
  }
  EXPECT_GE(in_trash, 3u);
}

// A read-only photo came back writable and changed; a source that cannot be kept is not
// replaced either.
TEST_F(Batch, ASourceThatIsReadOnlyOrCannotBeKeptIsNotReplaced) {
  struct Case {
    const char* label;
    bool read_only;
    const char* error;
  };
  const Case cases[] = {
      {"read-only", true, "图片处理错误: 保存失败: 文件是只读的"},
      {"no usable trash", false, "图片处理错误: 无法保留原图: "},
  };
  auto shrink = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"resize","width":8,"keep_aspect":true}])"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = dir / "keep.png";
    fixtures::write_image(source, 32, 24);
    std::string before = read_file(source);
    // Case one: the source is read-only and the data home is untouched. Case two: the source is
    // writable, but the data home below has a plain file named Trash.
    if (c.read_only) ::chmod(source.c_str(), 0444);
    TempDir data;
    TempDir::write_at(data / "Trash", "not a folder");
    std::optional<testing::DataHome> spoilt;
    // DataHome is emplaced only for the second case and scoped to this loop pass, so the first
    // case runs with the usual data home.
    if (!c.read_only) spoilt.emplace(data.str());
    auto results = execute_image_ops(app, {source.string()}, shrink, 1);
    ASSERT_TRUE(results.at(0).error);
    EXPECT_TRUE(results[0].error->starts_with(c.error)) << *results[0].error;
    // On either refusal, the source's bytes and mode are as before, and with every file failed no
    // undo record is made.
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(std::filesystem::status(source).permissions(),
              c.read_only ? std::filesystem::perms(0444) : std::filesystem::perms(0644));
    EXPECT_TRUE(records().empty());
    // Removed so the next case writes a new source at the same path.
    std::filesystem::remove(source);
  }
}

// An in-place output once became 0644 and the program's own: a private file readable by all.
TEST_F(Batch, AnOutputKeepsItsSourcesModeAndOwner) {
  auto source = dir / "private.jpg";
  fixtures::write_image(source, 32, 24);
  // A 0600 source. Empty operations write the output back over it, and the mode and owner read
  // after must match those read before.
  testing::make_private(source, 0600);
  auto kept = testing::mode_and_owner(source);
  auto results = execute_image_ops(app, {source.string()}, {}, 1);
  ASSERT_FALSE(results.at(0).error) << *results[0].error;
  EXPECT_EQ(testing::mode_and_owner(source), kept);
  EXPECT_EQ(std::get<0>(kept), 0600u);
}

TEST_F(Batch, UndoLeavesAnInPlaceOutputChangedSinceAndSaysWhereTheOriginalIs) {
  struct Case {
    const char* label;
    void (*meddle)(const std::filesystem::path& output);
    const char* error;
  };
  const Case cases[] = {
      {"made read-only", [](const std::filesystem::path& out) { ::chmod(out.c_str(), 0444); },
       "文件是只读的, 原图保留在回收站 "},
      {"written over",
       [](const std::filesystem::path& out) { TempDir::write_at(out, "edited since"); },
       "输出文件已被修改, 原图保留在回收站 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = dir / "s.png";
    fixtures::write_image(source, 16, 12);
    std::string original = read_file(source);
    auto results = execute_image_ops(app, {source.string()}, {}, 1);
    ASSERT_FALSE(results.at(0).error) << *results[0].error;
    // The output is changed after the batch, either by its mode or by its content, and undo must
    // then leave it alone.
    c.meddle(source);
    std::string before = read_file(source);
    // The trash path of the kept original is read from the record before undo, to check the error
    // text and that the copy still holds the original.
    auto kept = records().back().items.at(0).kept->path;
    auto outcome = undo::undo_operation(app.state<undo::UndoState>(), records().back().id);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->restored.empty());
    ASSERT_EQ(outcome->failed.size(), 1u);
    EXPECT_EQ(outcome->failed[0].path, source.string());
    // The error is the fixed text for the case followed by the kept original's path.
    EXPECT_EQ(outcome->failed[0].error, c.error + kept);
    EXPECT_EQ(read_file(source), before);
    EXPECT_EQ(read_file(kept), original);
    std::filesystem::remove(source);
  }
}

// Undo once deleted whatever stood at an output's path, even a file that arrived after the
// output had been removed.
TEST_F(Batch, UndoDeletesAnOutputOnlyWhileItIsTheFileTheBatchWrote) {
  struct Case {
    const char* label;
    void (*meddle)(const std::filesystem::path& output);
    bool deleted;
    bool reported = true;  // in "failed" when not deleted
  };
  const Case cases[] = {
      {"untouched", [](const std::filesystem::path&) {}, true},
      {"removed, another file put there",
       [](const std::filesystem::path& out) {
         // Removing and writing again makes a new file at the path; the next case appends to the
         // same file in place. Neither may be deleted.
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
    auto outcome = undo::undo_operation(app.state<undo::UndoState>(), records().back().id);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::filesystem::exists(output), !c.deleted);
    // Every case gives one entry, in restored when deleted and in failed when not, because
    // reported defaults to true in all three.
    EXPECT_EQ(outcome->restored.size() + outcome->failed.size(), c.deleted || c.reported ? 1u : 0u);
    if (!c.deleted) {
      EXPECT_EQ(read_file(output), before);
    }
    // Converting wrote a separate PNG, so the JPEG source survives undo in every case.
    EXPECT_TRUE(std::filesystem::exists(source));
    std::filesystem::remove(output);
  }
}

// Six large images decoded at once on six workers once took 8 GB; a batch now keeps its
// decoded pixels within one budget.
TEST(PixelBudget, AWorkerWaitsForRoomAndAnImageLargerThanTheBudgetRunsAlone) {
  // A budget of 100 with 60 held: a second take of 60 cannot fit and must wait.
  PixelBudget budget(100);
  std::atomic<bool> second_in{false};
  std::optional<PixelBudget::Share> first;
  first.emplace(budget.take(60));
  std::thread second([&] {
    auto share = budget.take(60);
    second_in = true;
  });
  // Until the second worker is either in or waiting for room.
  while (!second_in && budget.waiting() == 0) std::this_thread::yield();
  EXPECT_FALSE(second_in);  // 60 + 60 does not fit in 100
  // Dropping the first share frees 60, which lets the waiting take of 60 through.
  first.reset();
  second.join();
  EXPECT_TRUE(second_in);
  EXPECT_EQ(budget.waiting(), 0u);
  { auto alone = budget.take(500); }  // nothing held: it runs
  auto a = budget.take(40);
  // 40 + 60 = 100 fits exactly, so this take does not wait.
  auto b = budget.take(60);  // fits beside
}

TEST_F(Batch, OneProcessorKeepsListOrderAndAllFailingMakesNoRecord) {
  std::vector<std::string> files = {(dir / "x.png").string(), (dir / "y.webp").string(),
                                    (dir / "z.jpg").string()};
  // None of the three files exists. With one processor the results still follow list order, each
  // with an error, and no record is made.
  auto results = execute_image_ops(app, files, {}, 1);
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].original_path, files[i]);
    EXPECT_TRUE(results[i].error);
  }
  EXPECT_TRUE(records().empty());
  // An empty file list gives no results and no record, even with eight processors.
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
    // Large images so that each file takes long enough for the cancel to land mid-batch.
    fixtures::write_image(p, 1000, 750);
    files.push_back(p.string());
  }
  auto to_png = *json::from_value<std::vector<ImageOp>>(
      *json::parse(R"([{"type":"convert","format":"png"}])"));
  auto output = [&](std::size_t i) { return (dir / fmt::format("c{}.png", i)).string(); };

  std::vector<ImageResult> results;
  std::atomic<bool> over{false};
  std::thread batch([&] {
    results = execute_image_ops(app, files, to_png, 1);
    over = true;
  });
  // The first output in place: the batch is under way.
  while (!over && !std::filesystem::exists(output(0))) std::this_thread::yield();
  app.cancel_batch();
  // One worker takes the files in list order: those finished before the stop all have their
  // outputs by now, and only the one under way may follow them.
  std::size_t done_by_stop = 0;
  // Counts the leading outputs already on disk at the stop; with one worker in list order they
  // form an unbroken run.
  while (done_by_stop < files.size() && std::filesystem::exists(output(done_by_stop))) {
    ++done_by_stop;
  }
  batch.join();

  ASSERT_EQ(results.size(), files.size());
  std::size_t written = 0;
  while (written < results.size() && results[written].new_path) ++written;
  EXPECT_GE(written, 1u);
  // At least one file was written, and at most one more than were done at the stop, namely the
  // file under way.
  EXPECT_LE(written, done_by_stop + 1);
  EXPECT_LT(written, files.size()) << "the stop came after the last file had started";
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = results[i];
    EXPECT_EQ(r.original_path, files[i]);
    // The reply and the disk agree; every file after the written ones was not started.
    EXPECT_EQ(r.new_path.has_value(), std::filesystem::exists(output(i)));
    if (i >= written) {
      EXPECT_EQ(r.error, "已取消");
    }
  }
  auto events = app.payloads();
  ASSERT_GE(events.size(), 2u);
  // Progress starts at 0 of 10 and still ends at 10 of 10 after a cancel, so files skipped by the
  // stop are counted as done.
  EXPECT_EQ(events.front(),
            (nlohmann::json{{"command", "execute_image_ops"}, {"done", 0}, {"total", 10}}));
  EXPECT_EQ(events.back(),
            (nlohmann::json{{"command", "execute_image_ops"}, {"done", 10}, {"total", 10}}));

  // One undo takes back every output the batch wrote.
  auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  // The single record lists exactly the files written, and undoing it removes every output while
  // every source remains.
  EXPECT_EQ(recs[0].data()["processed"].size(), written);
  ASSERT_TRUE(undo::undo_operation(app.state<undo::UndoState>(), recs[0].id));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_FALSE(std::filesystem::exists(output(i)));
    EXPECT_TRUE(std::filesystem::exists(files[i]));
  }
}

}  // namespace
}  // namespace tolvik::image
