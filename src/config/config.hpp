// The settings record, AppConfig with its parts, the shared state holding it, and the load at
// start-up. The same record descriptions read "config.json" and the "config" argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_error.hpp"
#include "commands/app_handle.hpp"
#include "json/value.hpp"

namespace tolvik::config {

struct GeneralConfig {
  std::string theme = "dark";
  std::string language = "zh-CN";
  bool auto_start = false;
};

struct RuleConfig {
  std::string rule_type;
  json::Value params;
  bool enabled = false;
};

struct RuleChainConfig {
  std::vector<RuleConfig> rules;
};

struct ImageConfig {
  std::uint32_t quality = 85;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::string format = "jpeg";
  bool strip_exif = true;
};

struct AppConfig {
  GeneralConfig general;
  RuleChainConfig rules;
  ImageConfig image;
};

constexpr auto tolvik_record(json::Tag<GeneralConfig>) {
  return json::record("GeneralConfig", json::field("theme", &GeneralConfig::theme),
                      json::field("language", &GeneralConfig::language),
                      json::field("auto_start", &GeneralConfig::auto_start));
}
constexpr auto tolvik_record(json::Tag<RuleConfig>) {
  return json::record("RuleConfig", json::field("rule_type", &RuleConfig::rule_type),
                      json::field("params", &RuleConfig::params),
                      json::field("enabled", &RuleConfig::enabled));
}
constexpr auto tolvik_record(json::Tag<RuleChainConfig>) {
  return json::record("RuleChainConfig", json::field("rules", &RuleChainConfig::rules));
}
constexpr auto tolvik_record(json::Tag<ImageConfig>) {
  return json::record("ImageConfig", json::field("quality", &ImageConfig::quality),
                      json::field("max_width", &ImageConfig::max_width),
                      json::field("max_height", &ImageConfig::max_height),
                      json::field("format", &ImageConfig::format),
                      json::field("strip_exif", &ImageConfig::strip_exif));
}
constexpr auto tolvik_record(json::Tag<AppConfig>) {
  return json::record("AppConfig", json::field("general", &AppConfig::general),
                      json::field("rules", &AppConfig::rules),
                      json::field("image", &AppConfig::image));
}

// The shared settings state.
struct AppState {
  AppConfig config;
  // A "config.json" that exists but did not load. The first save moves it aside to
  // "config.json.bak" instead of silently destroying the user's settings.
  std::optional<std::string> unloaded_file;
};

// What the settings file at `path` holds: its record, or nullopt when it is missing, unreadable,
// not UTF-8 or not a valid AppConfig.
struct LoadedConfig {
  std::optional<AppConfig> config;
  bool file_exists = false;
};
[[nodiscard]] LoadedConfig read_config_file(const std::string& path);

// Start-up: "config.json" into AppState (the defaults when it does not load), and its language
// as the current language. Never fails, never writes the file.
void load_config(commands::AppHandle& app);

// A copy of the held record.
[[nodiscard]] AppConfig get_config(commands::AppHandle& app);

// Writes `config` to "config.json" and then holds it; on failure (the system's error text)
// the state and the old file are kept.
[[nodiscard]] commands::AppResult<void> save_config(commands::AppHandle& app, AppConfig config);

}  // namespace tolvik::config
