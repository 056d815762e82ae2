/*
 * Resolves where the program keeps its data. Portable mode is detected once, from a marker file
 * beside the executable. Each data path (settings, recipes, logs, web view profile) is joined
 * under the folder that mode selects.
 */
#include "config/data_dir.hpp"

#include "platform/fs.hpp"
#include "platform/paths.hpp"

namespace tolvik::config {

std::optional<std::string> detect_portable_root(const std::optional<std::string>& executable) {
  if (!executable) return std::nullopt;
  std::string folder = platform::parent_of(*executable);
  if (folder.empty()) return std::nullopt;
  auto kind = platform::entry_kind(platform::join(folder, kPortableMarker), true);
  if (kind != platform::EntryKind::File) return std::nullopt;
  return folder;
}

const std::optional<std::string>& portable_root() {
  // A function-local static, so detection runs on the first call only and its initialization is
  // thread-safe.
  static const std::optional<std::string> root = detect_portable_root(platform::executable_path());
  return root;
}

std::optional<std::string> app_data_dir() {
  auto root = platform::user_data_root();
  if (!root) return std::nullopt;
  return platform::join(*root, kAppIdentifier);
}

std::optional<std::string> data_dir() {
  // Portable mode wins: the per-user folder is not consulted when the marker is present.
  if (const auto& root = portable_root()) return platform::join(*root, "data");
  return app_data_dir();
}

namespace {

std::string data_file(const char* name) {
  if (auto dir = data_dir()) return platform::join(*dir, name);
  return platform::join(".", name);
}

}  // namespace

std::string config_path() { return data_file("config.json"); }
std::string recipes_path() { return data_file("recipes.json"); }

std::optional<std::string> log_dir() {
  auto dir = data_dir();
  if (!dir) return std::nullopt;
  return platform::join(*dir, "logs");
}

std::optional<std::string> prepare_portable_webview() {
  const auto& root = portable_root();
  if (!root) return std::nullopt;
  std::string webview = platform::join(platform::join(*root, "data"), "webview");
  if (!platform::create_dir_all(webview)) return std::nullopt;
  (void)platform::set_env("WEBVIEW2_USER_DATA_FOLDER", webview);
  return webview;
}

}  // namespace tolvik::config
