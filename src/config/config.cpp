/*
 * Reads config.json into the shared AppState at start-up and writes it back on save. load_config
 * records a file that exists but failed to load. The next save_config moves that file aside,
 * writes the new record atomically and then stores it in the state.
 */
#include "config/config.hpp"

#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "platform/fs.hpp"
#include "platform/own_files.hpp"

namespace tolvik::config {

LoadedConfig read_config_file(const std::string& path) {
  LoadedConfig out;
  // Checked apart from the read, so an existing file that fails to load can be told from a missing
  // one.
  out.file_exists = platform::path_taken(path);
  auto text = platform::read_whole_file(path, kMaxStoredFileBytes);
  if (!text || !json::is_utf8(*text)) return out;
  auto record = json::from_text<AppConfig>(*text);
  if (record) out.config = std::move(*record);
  return out;
}

void load_config(commands::AppHandle& app) {
  std::string path = config_path();
  auto loaded = read_config_file(path);
  AppConfig config = loaded.config.value_or(AppConfig{});
  auto state = app.state<AppState>().lock();
  state->config = std::move(config);
  // A missing file is not recorded, so a save only sets aside a file that was there and failed to
  // load.
  if (!loaded.config && loaded.file_exists) state->unloaded_file = path;
}

AppConfig get_config(commands::AppHandle& app) { return app.state<AppState>().lock()->config; }

commands::AppResult<void> save_config(commands::AppHandle& app, AppConfig config) {
  auto fail = [](const platform::IoError& e) {
    return std::unexpected(commands::AppError::other(e.text()));
  };
  std::string path = config_path();
  std::string parent = platform::parent_of(path);
  if (!parent.empty()) {
    if (auto made = platform::create_dir_all(parent); !made) return fail(made.error());
  }
  std::string text = json::to_pretty(config);

  std::optional<std::string> unloaded = app.state<AppState>().lock()->unloaded_file;
  if (unloaded == path) {
    // A file gone since it was read leaves nothing to set aside.
    auto moved = platform::set_aside_as_backup(path);
    if (!moved && moved.error().kind() != platform::ErrorKind::NotFound) return fail(moved.error());
    // Cleared so later saves overwrite the file without setting it aside again.
    app.state<AppState>().lock()->unloaded_file.reset();
  }

  if (auto written = platform::write_file_atomic(path, text); !written) {
    return fail(written.error());
  }
  app.state<AppState>().lock()->config = std::move(config);
  return {};
}

}  // namespace tolvik::config
