// One image worker: decode each file of its chunk, apply the operation list, write the output
// through a temporary file, and send one ImageResult per file over the batch's channel.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/progress.hpp"
#include "image/image_op.hpp"
#include "json/record.hpp"
#include "platform/file_identity.hpp"
#include "platform/trash.hpp"

namespace tolvik::image {

struct ImageResult {
  std::string original_path;
  std::optional<std::string> new_path;
  std::optional<std::string> error;
  std::uint64_t original_size = 0;
  std::optional<std::uint64_t> new_size;
  // Nothing stood at the output path before the write (not part of the reply).
  bool output_created = false;
  // The output as written, so an undo takes it away only while it is still that file.
  std::optional<platform::FileStamp> written;
  // An output written in place of its source: the source, kept in the trash.
  std::optional<platform::Replacement> replaced;
};
constexpr auto tolvik_record(json::Tag<ImageResult>) {
  return json::record("ImageResult", json::field("original_path", &ImageResult::original_path),
                      json::field("new_path", &ImageResult::new_path),
                      json::field("error", &ImageResult::error),
                      json::field("original_size", &ImageResult::original_size),
                      json::field("new_size", &ImageResult::new_size));
}

// Where a source's output goes: its folder, its stem, "." and the first Convert's format (or
// the source's own extension, or "jpeg").
struct OutputPlan {
  std::string path;
  std::string extension;
};
[[nodiscard]] OutputPlan plan_output(const std::string& source, const std::vector<ImageOp>& ops);

// The JPEG quality: the first Convert with a quality or Compress; 75 without one.
[[nodiscard]] int jpeg_quality(const std::vector<ImageOp>& ops);

// An unbounded many-producer channel of results; senders and the receiver may go away in any
// order.
class ResultChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<ResultChannel> ch);
    Sender(const Sender& other);
    Sender& operator=(const Sender&) = delete;
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender();
    // False (and the result dropped) when the receiver is gone.
    bool send(ImageResult r) const;

   private:
    std::shared_ptr<ResultChannel> ch_;
  };

  // Makes a channel with its first sender.
  [[nodiscard]] static std::pair<std::shared_ptr<ResultChannel>, Sender> open();

  // The next result, or nullopt once every sender is gone and nothing is left.
  [[nodiscard]] std::optional<ImageResult> receive();
  // Called by the receiving side when it stops listening.
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ImageResult> queue_;
  std::size_t senders_ = 0;
  bool receiver_open_ = true;
};

// Pixels in flight across the workers of one batch. A worker takes its file's share (the most
// its images hold at once) before it decodes, waiting while the others hold too much, and gives
// it back when that file is done; a file that needs more than the whole budget is refused.
class PixelBudget {
 public:
  explicit PixelBudget(std::uint64_t limit) : limit_(limit) {}
  PixelBudget(const PixelBudget&) = delete;
  PixelBudget& operator=(const PixelBudget&) = delete;

  class Share {
   public:
    Share(PixelBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Share& operator=(Share&&) = delete;
    ~Share();

   private:
    PixelBudget* budget_;
    std::uint64_t bytes_;
  };

  [[nodiscard]] std::uint64_t limit() const { return limit_; }

  // Waits until `bytes` fit beside what the others hold (or nothing is held), then takes them.
  [[nodiscard]] Share take(std::uint64_t bytes);
  // The workers waiting in take() for room now.
  [[nodiscard]] std::size_t waiting();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  const std::uint64_t limit_;
  std::uint64_t in_use_ = 0;
  std::size_t waiting_ = 0;
};

// A batch's budget: the smaller of 2 GiB and a quarter of the physical memory.
[[nodiscard]] std::uint64_t batch_pixel_budget();

// Processes one file (decode, operations, write) and returns its result. With a budget, the
// most bytes its images hold at once count against it until the file is done, and a file that
// needs more than the whole budget fails with "内存不足".
[[nodiscard]] ImageResult process_image(const std::string& source, const std::vector<ImageOp>& ops,
                                        PixelBudget* budget = nullptr);

// The body of one worker thread: every path in order, one result sent per path as soon as it
// is done. Once the batch is cancelled, the paths not started yet are answered "已取消"; the one
// under way is finished. Never fails.
void run_image_worker(const std::vector<std::string>& paths, const std::vector<ImageOp>& ops,
                      const ResultChannel::Sender& sender, PixelBudget* budget,
                      const commands::Progress& progress);

}  // namespace tolvik::image
