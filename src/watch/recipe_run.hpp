// One recipe run on one file, as the page would run it by hand: the enabled rename rules, then
// the image operations on the renamed file, then the file operations on the image output (or
// the file). Each step is the command's own batch, with its checks and its undo record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "json/value.hpp"
#include "platform/file_identity.hpp"

namespace tolvik::watch {

// The page's flat form of a recipe's entries ({"type": …, …params}): entries of the rename
// list whose "enabled" is false are left out ("enabled" missing or null counts as true).
[[nodiscard]] std::vector<json::Value> flatten_entries(const std::vector<json::Value>& entries,
                                                       bool rename_list);

struct RecipeRun {
  std::optional<std::string> result;  // the final path; none when a step failed
  std::optional<std::string> error;   // the failing step's text
  std::string current;                // where the file (or its output) stands after the run
  // The files the run left behind (the file itself wherever it went, and its image outputs),
  // as they were written, so that their arrival is not taken for a new file.
  std::vector<platform::FileStamp> handled;
};

// Runs the recipe named `recipe_name`, read from RecipeState now, on the file at `path`. A
// recipe that does not exist: "配方不存在: " and the name, nothing done. Steps with an empty
// list are skipped; the first failing step ends the run with its error.
[[nodiscard]] RecipeRun run_recipe(commands::AppHandle& app, const std::string& recipe_name,
                                   const std::string& path);

}  // namespace tolvik::watch
