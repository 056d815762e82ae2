// The data folder: per-user, or "data" beside the executable when a "tolvik.portable" file
// stands there (detected once per process).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvik::config {

inline constexpr const char* kAppIdentifier = "com.ruvo.tolvik";
inline constexpr const char* kPortableMarker = "tolvik.portable";

// "config.json" and "recipes.json" larger than this count as unreadable (the defaults, an empty
// list): reading one whole would hold up every start.
inline constexpr std::uint64_t kMaxStoredFileBytes = std::uint64_t{64} << 20;

// The folder holding the executable in portable mode; nullopt in per-user mode. The first call
// detects it; later calls return the stored answer.
[[nodiscard]] const std::optional<std::string>& portable_root();

// Portable detection for an executable path: its folder when a file (links followed; a folder
// does not count) named "tolvik.portable" stands beside it.
[[nodiscard]] std::optional<std::string> detect_portable_root(
    const std::optional<std::string>& executable);

// The framework's per-user application-data folder: the user data root + the identifier.
[[nodiscard]] std::optional<std::string> app_data_dir();

// The data folder: "data" beside the executable in portable mode, else the per-user folder;
// nullopt when that cannot be resolved.
[[nodiscard]] std::optional<std::string> data_dir();

// Full paths of "config.json" and "recipes.json"; "./name" when the per-user folder cannot be
// resolved. Never fail.
[[nodiscard]] std::string config_path();
[[nodiscard]] std::string recipes_path();

// The log folder; nullopt when the per-user folder cannot be resolved (no fallback).
[[nodiscard]] std::optional<std::string> log_dir();

// First step of start-up: in portable mode create data/webview and point
// WEBVIEW2_USER_DATA_FOLDER at it, for the system's web view and the processes the program
// starts. Returns that folder; nullopt in per-user mode or when it cannot be made (the variable
// is then left as inherited).
std::optional<std::string> prepare_portable_webview();

}  // namespace tolvik::config
