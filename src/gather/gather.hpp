// Gathering files for the file list: every file below a folder, and the paths that exist.
#pragma once

#include <string>
#include <vector>

#include "commands/progress.hpp"
#include "json/record.hpp"

namespace tolvik::gather {

// The path of every file below `folder` (links neither listed nor entered), as UTF-8 text,
// written straight into its compact JSON reply: a scan of 100,000 files then costs no string
// per path. An empty list when the folder cannot be read. Each file found counts in `progress`.
[[nodiscard]] json::RawJson scan_folder_json(
    const std::string& folder, commands::Progress& progress = commands::Progress::silent());

// The paths whose metadata can be read (links followed), unchanged and in their order.
[[nodiscard]] std::vector<std::string> add_files(const std::vector<std::string>& paths);

}  // namespace tolvik::gather
