// Image batches: the preview (sizes only) and the execution on worker threads, one per chunk
// of the file list, with the undo record of the outputs the batch created.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "image/image_op.hpp"
#include "image/worker.hpp"

namespace tolvik::image {

// Workers for `files` files on a system reporting `processors`: processors − 2, at least 1
// (2 when none are reported), at most the number of files.
[[nodiscard]] std::size_t worker_count(unsigned processors, std::size_t files);

// The indices of `files` for each worker: consecutive runs of ⌈n ÷ k⌉ in list order, except
// that files sharing an output or source path all go to the run of the first of them (in list
// order), so no two workers touch one path. Runs left empty are dropped.
[[nodiscard]] std::vector<std::vector<std::size_t>> plan_chunks(
    const std::vector<std::string>& files, const std::vector<ImageOp>& ops, unsigned processors);

// One result per file, in order: its size, or "文件不存在" when its metadata cannot be read.
[[nodiscard]] std::vector<ImageResult> preview_image_ops(const std::vector<std::string>& files);

// Processes every file; results in the order the workers deliver them. Pushes an
// "image_process" undo record when at least one file was written.
[[nodiscard]] std::vector<ImageResult> execute_image_ops(commands::AppHandle& app,
                                                         const std::vector<std::string>& files,
                                                         const std::vector<ImageOp>& ops,
                                                         unsigned processors);

}  // namespace tolvik::image
