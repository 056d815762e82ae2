#include "image/worker.hpp"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "commands/app_error.hpp"
#include "image/codec.hpp"
#include "image/ops.hpp"
#include "json/json.hpp"
#include "platform/cpu.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"
#include "text/names.hpp"

namespace tolvik::image {

namespace {

struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

NameParts split_name(const std::string& name) {
  if (name == "..") return {name, std::nullopt};
  auto parts = text::split_extension(name);
  return {std::string(parts.stem),
          parts.extension ? std::optional<std::string>(*parts.extension) : std::nullopt};
}

// An image watermark's decoded size, read from its header without decoding it.
std::optional<DecodeInfo> probe_mark(const std::string& path) {
  std::optional<DecodeInfo> seen;
  (void)decode(path, {}, [&](const DecodeInfo& info) -> std::optional<std::string> {
    seen = info;
    return "";
  });
  return seen;
}

ImageResult failure(const std::string& source, std::string message) {
  ImageResult r;
  r.original_path = source;
  r.error = commands::AppError::image_processing(std::move(message)).display();
  return r;
}

// What writing an output left: the file as written, and the source it replaced, in the trash.
struct Written {
  platform::FileStamp stamp;
  std::optional<platform::Replacement> replaced;
};

// Encodes in memory and writes through a temporary file renamed into place: in place of the
// source itself when `replace` (the source goes to the trash first), otherwise only where
// nothing stands. An empty encoding is a failure.
std::expected<Written, std::string> write_output(const WorkingImage& img, const OutputPlan& plan,
                                                 Encoder encoder, int quality, bool replace) {
  auto bytes = encode_to_memory(img, encoder, quality);
  if (!bytes) return std::unexpected("保存失败: " + bytes.error());
  if (bytes->empty()) return std::unexpected("保存失败: 编码结果为空");
  if (replace) {
    auto replaced = platform::replace_keeping_original(plan.path, *bytes);
    if (!replaced) {
      const auto& e = replaced.error();
      switch (e.stage) {
        case platform::ReplaceStage::ReadOnly:
          return std::unexpected("保存失败: 文件是只读的");
        case platform::ReplaceStage::Trash:
          return std::unexpected("无法保留原图: " + e.error.text());
        case platform::ReplaceStage::Write:
          break;
      }
      return std::unexpected("保存失败: " + e.error.text());
    }
    return Written{replaced->written, std::move(*replaced)};
  }
  auto placed =
      platform::write_file_through_temp(plan.path, *bytes, platform::Placement::NoReplace);
  if (!placed) {
    if (placed.error().kind() == platform::ErrorKind::AlreadyExists) {
      return std::unexpected("保存失败: 目标文件已存在 " + platform::to_display(plan.path));
    }
    return std::unexpected("保存失败: " + placed.error().text());
  }
  return Written{*placed, std::nullopt};
}

}  // namespace

OutputPlan plan_output(const std::string& source, const std::vector<ImageOp>& ops) {
  NameParts parts = split_name(platform::file_name_of(source));
  std::optional<std::string> ext;
  for (const auto& op : ops) {
    if (const auto* c = std::get_if<Convert>(&op)) {
      ext = c->format;
      break;
    }
  }
  if (!ext) {
    ext = parts.extension && json::is_utf8(*parts.extension) ? *parts.extension : "jpeg";
  }
  std::string name = platform::to_display(parts.stem) + "." + *ext;
  return {platform::join(platform::parent_of(source), name), *ext};
}

int jpeg_quality(const std::vector<ImageOp>& ops) {
  for (const auto& op : ops) {
    if (const auto* c = std::get_if<Convert>(&op); c && c->quality) return *c->quality;
    if (const auto* c = std::get_if<Compress>(&op)) return c->quality;
  }
  return 75;
}

ResultChannel::Sender::Sender(std::shared_ptr<ResultChannel> ch) : ch_(std::move(ch)) {
  std::lock_guard l(ch_->mutex_);
  ++ch_->senders_;
}

ResultChannel::Sender::Sender(const Sender& other) : Sender(other.ch_) {}

ResultChannel::Sender::~Sender() {
  if (!ch_) return;  // moved from
  std::lock_guard l(ch_->mutex_);
  if (--ch_->senders_ == 0) ch_->ready_.notify_all();
}

bool ResultChannel::Sender::send(ImageResult r) const {
  std::lock_guard l(ch_->mutex_);
  if (!ch_->receiver_open_) return false;
  ch_->queue_.push_back(std::move(r));
  ch_->ready_.notify_one();
  return true;
}

std::pair<std::shared_ptr<ResultChannel>, ResultChannel::Sender> ResultChannel::open() {
  auto ch = std::make_shared<ResultChannel>();
  Sender first(ch);
  return {ch, std::move(first)};
}

std::optional<ImageResult> ResultChannel::receive() {
  std::unique_lock l(mutex_);
  ready_.wait(l, [&] { return !queue_.empty() || senders_ == 0; });
  if (queue_.empty()) return std::nullopt;
  ImageResult r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

void ResultChannel::close_receiver() {
  std::lock_guard l(mutex_);
  receiver_open_ = false;
  queue_.clear();
}

PixelBudget::Share::~Share() {
  if (!budget_) return;
  std::lock_guard l(budget_->mutex_);
  budget_->in_use_ -= bytes_;
  budget_->freed_.notify_all();
}

PixelBudget::Share PixelBudget::take(std::uint64_t bytes) {
  std::unique_lock l(mutex_);
  // Others see the count only while the wait below lets the lock go.
  ++waiting_;
  freed_.wait(l, [&] { return in_use_ == 0 || in_use_ + bytes <= limit_; });
  --waiting_;
  in_use_ += bytes;
  return Share(*this, bytes);
}

std::size_t PixelBudget::waiting() {
  std::lock_guard l(mutex_);
  return waiting_;
}

std::uint64_t batch_pixel_budget() {
  constexpr std::uint64_t kMost = 2ull << 30;
  std::uint64_t quarter = platform::physical_memory() / 4;
  return quarter == 0 ? kMost : std::min(kMost, quarter);
}

ImageResult process_image(const std::string& source, const std::vector<ImageOp>& ops,
                          PixelBudget* budget) {
  // A Resize that opens the list lets a JPEG decode at a reduced scale; its size is taken
  // from the full-size header so the result is the same as without the shortcut.
  std::optional<Size> first_resize;
  ShrinkHint hint;
  if (!ops.empty()) {
    if (const auto* r = std::get_if<Resize>(&ops.front())) {
      hint = [&first_resize, r](Size full) {
        first_resize = resize_target(*r, full);
        return first_resize;
      };
    }
  }
  std::optional<PixelBudget::Share> share;  // held until this file is done
  std::optional<std::string> refused;
  DecodeGate gate;
  if (budget) {
    // The share covers every image the operations make, taken once before decoding: a worker
    // that waited for more while holding some could wait for ever on another doing the same.
    gate = [&](const DecodeInfo& info) -> std::optional<std::string> {
      std::uint64_t need = peak_bytes(info, ops, first_resize, probe_mark);
      if (need > budget->limit()) {
        refused = fmt::format("内存不足 {}: 处理需要约 {} 字节, 超过批处理 {} 字节的内存预算",
                              source, need, budget->limit());
        return refused;
      }
      share.emplace(budget->take(need));
      return std::nullopt;
    };
  }
  auto decoded = decode(source, hint, gate);
  if (refused) return failure(source, *refused);
  if (!decoded) return failure(source, "解码失败 " + source + ": " + decoded.error());
  std::uint64_t original_size = platform::file_size(source).value_or(0);

  auto img = apply_ops(std::move(*decoded), ops, source, first_resize);
  if (!img) return failure(source, img.error());

  OutputPlan plan = plan_output(source, ops);
  auto encoder = encoder_for_extension(plan.extension);
  if (!encoder) return failure(source, "保存失败: 不支持的输出格式 " + plan.extension);
  if (img->empty()) return failure(source, "保存失败: 图片尺寸为零");

  bool taken = platform::path_taken(plan.path);
  bool own_source = taken && (plan.path == source || platform::same_file(plan.path, source));
  if (taken && !own_source) {
    return failure(source, "保存失败: 目标文件已存在 " + platform::to_display(plan.path));
  }
  auto written = write_output(*img, plan, *encoder, jpeg_quality(ops), own_source);
  if (!written) return failure(source, written.error());

  ImageResult r;
  r.original_path = source;
  r.new_path = platform::to_display(plan.path);
  r.original_size = original_size;
  r.new_size = platform::file_size(plan.path);
  r.output_created = !taken;
  r.written = written->stamp;
  r.replaced = std::move(written->replaced);
  return r;
}

void run_image_worker(const std::vector<std::string>& paths, const std::vector<ImageOp>& ops,
                      const ResultChannel::Sender& sender, PixelBudget* budget,
                      const commands::Progress& progress) {
  for (const auto& path : paths) {
    ImageResult r;
    if (progress.cancelled()) {
      r.original_path = path;
      r.original_size = platform::file_size(path).value_or(0);
      r.error = std::string(commands::kCancelledText);
    } else {
      try {
        r = process_image(path, ops, budget);
      } catch (const std::bad_alloc&) {
        // What the budget did not foresee ends this file, not the process.
        r = failure(path, "内存不足 " + path);
      }
    }
    // A receiver that is gone only drops the result; the files are still processed.
    (void)sender.send(std::move(r));
  }
}

}  // namespace tolvik::image
