#include "image/batch.hpp"

#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "commands/progress.hpp"
#include "image/codec.hpp"
#include "platform/fs.hpp"
#include "undo/undo.hpp"

namespace tolvik::image {

namespace {

// Paths compared after removing "." and repeated separators, so "a/./b.png" meets "a/b.png".
std::string path_key(const std::string& path) { return platform::normalize_lexically(path); }

struct UnionFind {
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  // The smaller index stays the root, so a group's root is its first file.
  void unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    parent[b] = a;
  }
};

}  // namespace

std::size_t worker_count(unsigned processors, std::size_t files) {
  std::size_t k = processors == 0 ? 2 : processors > 2 ? processors - 2 : 1;
  if (files < k) k = files;
  return k == 0 ? 1 : k;
}

std::vector<std::vector<std::size_t>> plan_chunks(const std::vector<std::string>& files,
                                                  const std::vector<ImageOp>& ops,
                                                  unsigned processors) {
  const std::size_t n = files.size();
  const std::size_t k = worker_count(processors, n);
  const std::size_t c = std::max<std::size_t>(1, (n + k - 1) / k);

  UnionFind groups(n);
  std::unordered_map<std::string, std::size_t> first_user;
  auto claim = [&](const std::string& path, std::size_t i) {
    auto [it, fresh] = first_user.try_emplace(path_key(path), i);
    if (!fresh) groups.unite(it->second, i);
  };
  for (std::size_t i = 0; i < n; ++i) {
    claim(files[i], i);
    claim(plan_output(files[i], ops).path, i);
  }

  std::vector<std::vector<std::size_t>> chunks((n + c - 1) / c);
  for (std::size_t i = 0; i < n; ++i) chunks[groups.find(i) / c].push_back(i);
  std::erase_if(chunks, [](const auto& chunk) { return chunk.empty(); });
  return chunks;
}

std::vector<ImageResult> preview_image_ops(const std::vector<std::string>& files) {
  std::vector<ImageResult> out;
  out.reserve(files.size());
  for (const auto& path : files) {
    ImageResult r;
    r.original_path = path;
    if (platform::entry_kind(path, true)) {
      r.original_size = platform::file_size(path).value_or(0);
    } else {
      r.error = "文件不存在";
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ImageResult> execute_image_ops(commands::AppHandle& app,
                                           const std::vector<std::string>& files,
                                           const std::vector<ImageOp>& ops, unsigned processors) {
  std::vector<ImageResult> results;
  if (files.empty()) return results;
  (void)start_codec();

  commands::Progress progress(app, "execute_image_ops", files.size());
  auto [channel, sender] = ResultChannel::open();
  auto budget = std::make_shared<PixelBudget>(batch_pixel_budget());
  // Joined on any way out: a throw below must not leave a joinable thread to std::terminate.
  std::vector<std::jthread> workers;
  for (const auto& chunk : plan_chunks(files, ops, processors)) {
    std::vector<std::string> paths;
    paths.reserve(chunk.size());
    for (std::size_t i : chunk) paths.push_back(files[i]);
    try {
      workers.emplace_back([paths, &ops, sender, budget, &progress] {
        run_image_worker(paths, ops, sender, budget.get(), progress);
      });
    } catch (const std::system_error&) {
      // No thread to be had: this thread works the chunk itself; the channel holds the
      // results until they are received below.
      run_image_worker(paths, ops, sender, budget.get(), progress);
    }
  }
  { auto dropped = std::move(sender); }

  while (auto r = channel->receive()) {
    results.push_back(std::move(*r));
    progress.advance();
  }
  for (auto& w : workers) w.join();

  // Every output is listed: one the batch created is removed by an undo, one that replaced
  // its source gives the source back from the trash.
  bool wrote = false;
  std::vector<undo::UndoItem> items;
  for (const auto& r : results) {
    if (!r.new_path) continue;
    wrote = true;
    if (!r.output_created && !r.replaced) continue;
    undo::UndoItem item{r.original_path, *r.new_path};
    item.written = r.written;
    if (r.replaced) {
      item.kept = r.replaced->original;
      item.kept_id = r.replaced->original_id;
    }
    items.push_back(std::move(item));
  }
  if (wrote) {
    undo::push_undo(app.state<undo::UndoState>(), undo::UndoOperation::ImageProcess,
                    std::move(items));
  }
  return results;
}

}  // namespace tolvik::image
