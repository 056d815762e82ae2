// Recipes as the page saves them, and a registry with the states a recipe run touches.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "recipes/recipes.hpp"
#include "support/fake_app.hpp"
#include "support/snapshot.hpp"
#include "undo/undo.hpp"
#include "watch/watch.hpp"

namespace tolvik::watch::fixture {

// An editor entry as a recipe stores it.
inline json::Value entry(const char* type, json::Value params) {
  return {{"type", type}, {"params", std::move(params)}};
}
inline json::Value rule(const char* type, json::Value params, bool enabled = true) {
  auto e = entry(type, std::move(params));
  e["enabled"] = enabled;
  return e;
}

// Insert a prefix; convert to PNG; classify by type into `destination`.
inline recipes::Recipe photo_recipe(const std::string& name, const std::string& destination,
                                    const std::string& prefix = "pre_") {
  recipes::Recipe r;
  r.id = "1";
  r.name = name;
  r.rules = {rule("insert", {{"text", prefix}, {"position", 0}})};
  r.image_ops = {entry("convert", {{"format", "png"}})};
  r.file_ops = {entry("classify_move", {{"by", "type"}, {"destination", destination}})};
  return r;
}

inline recipes::Recipe prefix_recipe(const std::string& name, const std::string& prefix) {
  recipes::Recipe r;
  r.id = name;
  r.name = name;
  r.rules = {rule("insert", {{"text", prefix}, {"position", 0}})};
  return r;
}

struct App {
  explicit App(std::vector<recipes::Recipe> recipes = {}) {
    registry.manage(undo::UndoState{});
    registry.manage(recipes::RecipeState{std::move(recipes), false});
    registry.manage(SchedulerState{});
  }
  ~App() {
    sink.release();
    stop_all_watchers(sink);
  }
  void set_recipes(std::vector<recipes::Recipe> recipes) {
    registry.get<recipes::RecipeState>().lock()->recipes = std::move(recipes);
  }
  std::vector<undo::UndoSummary> history() {
    return undo::list_undo(registry.get<undo::UndoState>());
  }
  // Undoes the newest record, which must be of `operation`; true when every file was restored.
  bool undo_newest(const char* operation) {
    auto list = history();
    if (list.empty() || list.front().operation != operation) return false;
    auto outcome = undo::undo_operation(registry.get<undo::UndoState>(), list.front().id);
    return outcome && outcome->failed.empty();
  }

  commands::StateRegistry registry;
  testing::FakeApp sink{registry};
};

// The files below `dir`, by their paths relative to it.
inline std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& [name, content] : testing::snapshot(dir)) out.insert(name);
  return out;
}

}  // namespace tolvik::watch::fixture
