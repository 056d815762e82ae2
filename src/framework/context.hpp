// The application configuration the framework needs before it opens a window: identity, the
// window, the page's security policy and permission set, the embedded files and the default
// window icon. Built once at start-up from what the build embedded; read-only afterwards.
#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "framework/assets.hpp"

namespace tolvik::framework {

struct WindowConfig {
  std::string label;
  std::string url;  // the page, relative to the program's own origin
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool file_drop = true;
};

// The framework services the page may call, as "service|command", for the windows named.
class PermissionSet {
 public:
  PermissionSet() = default;
  PermissionSet(std::set<std::string, std::less<>> windows,
                std::set<std::string, std::less<>> commands)
      : windows_(std::move(windows)), commands_(std::move(commands)) {}

  [[nodiscard]] bool allows(std::string_view window, std::string_view service,
                            std::string_view command) const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> commands_;
};

// The program's own origin: the page is served from it and only it may call the bridge.
inline constexpr std::string_view kScheme = "tolvik";
inline constexpr std::string_view kOrigin = "tolvik://localhost";

// True for an address of the program's own origin.
[[nodiscard]] bool is_own_origin(std::string_view uri);

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  WindowConfig window;
  std::string csp;  // the policy's directives, "; "-separated, without script-src
  PermissionSet permissions;
  AssetTable assets;
  std::span<const unsigned char> default_window_icon;  // PNG; empty when there is none
};

// Builds the context from the embedded configuration text and files. The configuration is
// part of the executable, so a text that cannot be read is a broken build and aborts.
[[nodiscard]] Context generate_context(std::span<const embedded::Entry> files,
                                       std::string_view script_hash);

// What the start-up thread calls.
[[nodiscard]] Context create_context(std::span<const embedded::Entry> files,
                                     std::string_view script_hash);

// The context of the configuration text `manifest`; a text that cannot be read gives the
// reason.
[[nodiscard]] std::expected<Context, std::string> parse_context(
    std::string_view manifest, std::span<const embedded::Entry> files,
    std::string_view script_hash);

}  // namespace tolvik::framework
