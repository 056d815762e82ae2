/*
 * Runs a saved recipe on one file by turning each stored list into its batch command's argument
 * form and calling the rename, image and file-operation batches in turn. The three lists are
 * copied out of RecipeState under its lock, so the run works on that copy. run.current follows the
 * file through each step, and run.handled gathers stamps of what the run left; a failing step
 * returns with its error, no result, and current where the file stood then.
 */
#include "watch/recipe_run.hpp"

#include <expected>

#include "commands/dispatcher.hpp"
#include "fileops/file_ops.hpp"
#include "image/batch.hpp"
#include "platform/cpu.hpp"
#include "platform/fs.hpp"
#include "recipes/recipes.hpp"
#include "rename/rename.hpp"
#include "rules/rule.hpp"

namespace tolvik::watch {

namespace {

// A non-object entry gives {"type": ""}; a non-string type is kept as its JSON text (5 becomes
// "5"); a null or missing type stays "".
json::Value flat_entry(const json::Value& entry) {
  json::Value flat = json::Value::object();
  flat["type"] = "";
  if (!entry.is_object()) return flat;
  if (auto t = entry.find("type"); t != entry.end() && !t->is_null()) {
    flat["type"] = t->is_string() ? t->get<std::string>() : t->dump();
  }
  // The page spreads the params after the type, so a "type" among them wins.
  if (auto p = entry.find("params"); p != entry.end() && p->is_object()) {
    for (const auto& [key, value] : p->items()) flat[key] = value;
  }
  return flat;
}

bool enabled(const json::Value& entry) {
  if (!entry.is_object()) return true;
  auto e = entry.find("enabled");
  // Only an explicit false disables an entry; a non-object entry, a missing key, null, or a
  // non-boolean such as "no" all count as enabled.
  return e == entry.end() || !(e->is_boolean() && !e->get<bool>());
}

// The list as the command `command` reads its argument `key`, with the command's own message
// when an entry cannot be read.
template <class T>
std::expected<std::vector<T>, std::string> read_list(std::string_view command, std::string_view key,
                                                     std::vector<json::Value> flat) {
  // The list becomes the sole argument of a payload so that Args converts it with the same rules
  // and messages the command itself would use.
  json::Value args = json::Value::object();
  args[std::string(key)] = std::move(flat);
  const commands::Payload payload(std::move(args));
  return commands::Args(command, payload).read<std::vector<T>>(key);
}

struct Lists {
  std::vector<json::Value> rules, image_ops, file_ops;
};

std::optional<Lists> recipe_named(commands::AppHandle& app, const std::string& name) {
  // The lock is held only while the matching recipe's lists are copied out.
  auto state = app.state<recipes::RecipeState>().lock();
  for (const auto& r : state->recipes) {
    if (r.name == name) return Lists{r.rules, r.image_ops, r.file_ops};
  }
  return std::nullopt;
}

void handled(RecipeRun& run, const std::string& path) {
  // A file whose stamp cannot be read adds nothing.
  if (auto stamp = platform::file_stamp(path)) run.handled.push_back(*stamp);
}

RecipeRun failed(RecipeRun run, std::string error) {
  run.error = std::move(error);
  return run;
}

}  // namespace

std::vector<json::Value> flatten_entries(const std::vector<json::Value>& entries,
                                         bool rename_list) {
  std::vector<json::Value> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    if (!rename_list || enabled(e)) out.push_back(flat_entry(e));
  }
  return out;
}

RecipeRun run_recipe(commands::AppHandle& app, const std::string& recipe_name,
                     const std::string& path) {
  RecipeRun run;
  run.current = path;
  auto lists = recipe_named(app, recipe_name);
  if (!lists) return failed(std::move(run), "配方不存在: " + recipe_name);
  auto& undo = app.state<undo::UndoState>();
  // Renames and moves keep the file's stamp, so this one covers wherever it goes.
  handled(run, path);

  // If every rename rule is disabled, the flattened list is empty and renaming is skipped.
  if (auto flat = flatten_entries(lists->rules, true); !flat.empty()) {
    auto rules = read_list<rules::Rule>("execute_rename", "rules", std::move(flat));
    if (!rules) return failed(std::move(run), rules.error());
    auto renamed = rename::execute_rename({{path, platform::file_name_of(path)}}, *rules, undo);
    if (!renamed) return failed(std::move(run), renamed.error().display());
    // The single input pair yields one result; its second element is the new path.
    run.current = renamed->front().second;
  }

  if (auto flat = flatten_entries(lists->image_ops, false); !flat.empty()) {
    auto ops = read_list<image::ImageOp>("execute_image_ops", "ops", std::move(flat));
    if (!ops) return failed(std::move(run), ops.error());
    auto results = image::execute_image_ops(app, {run.current}, *ops, platform::processor_count());
    const auto& r = results.front();
    // Recorded before the error check, so an output written by a step that then failed is still
    // known.
    if (r.written) run.handled.push_back(*r.written);
    if (r.error) return failed(std::move(run), *r.error);
    if (r.new_path) run.current = *r.new_path;
  }

  if (auto flat = flatten_entries(lists->file_ops, false); !flat.empty()) {
    auto ops = read_list<fileops::FileOp>("execute_file_ops", "ops", std::move(flat));
    if (!ops) return failed(std::move(run), ops.error());
    auto results =
        fileops::execute_file_ops(undo, {{run.current, platform::file_name_of(run.current)}}, *ops);
    if (!results) return failed(std::move(run), results.error().display());
    // Each operation may move the file again; the last new path wins, and the first error stops
    // the run.
    for (const auto& r : *results) {
      if (r.error) return failed(std::move(run), *r.error);
      if (r.new_path) run.current = *r.new_path;
    }
  }
  // result is set only when every non-empty step succeeded.
  run.result = run.current;
  return run;
}

}  // namespace tolvik::watch
