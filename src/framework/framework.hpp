// Our small desktop web-view framework: a builder that collects services, shared state, the
// command table and the program's callbacks; the application it builds (one window with the
// embedded page, a tray icon, the event loop). The backend lives in framework/gtk/.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/dispatcher.hpp"
#include "framework/context.hpp"
#include "framework/service.hpp"

namespace tolvik::framework {

enum class WindowEventKind { CloseRequested };

struct WindowEvent {
  WindowEventKind kind;
  bool close_prevented = false;
  // For a close request: keep the window.
  void prevent_close() { close_prevented = true; }
};

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual std::string_view label() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> show() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> hide() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_focus() = 0;
};

struct MenuEvent {
  std::string id;
};

// What the tray icon reports of itself; the backends report nothing yet.
struct TrayIconEvent {};

enum class RunEvent { Ready, ExitRequested, Exit };

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayOptions {
  std::string id;
  std::span<const unsigned char> icon;  // PNG
  std::string tooltip;
  std::vector<MenuItem> menu;
  // The item a tray activation chooses, where the tray reports one; empty: none.
  std::string activate_item;
};

class App;
class Tray;

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(Tray&, const TrayIconEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

class Tray {
 public:
  virtual ~Tray() = default;
  [[nodiscard]] virtual std::string_view id() const = 0;
};

class App : public commands::AppHandle {
 public:
  using AppHandle::AppHandle;

  [[nodiscard]] virtual const Context& context() const = 0;
  [[nodiscard]] virtual Window* window(std::string_view label) = 0;
  [[nodiscard]] std::span<const unsigned char> default_window_icon() const {
    return context().default_window_icon;
  }
  // Builds a tray icon with its menu on the UI thread; fails with the framework's error text.
  [[nodiscard]] virtual std::expected<void, std::string> build_tray(
      const TrayOptions& options, TrayIconEventHandler on_event) = 0;
  // Handles every menu event of the application.
  virtual void on_menu_event(MenuEventHandler handler) = 0;
  // Ends the event loop with `code` (the exit event is delivered on the way). Any thread.
  virtual void exit(int code) = 0;
  // Runs the event loop until the application exits; returns the exit code.
  [[nodiscard]] virtual int run(RunEventHandler on_run_event) = 0;
};

struct BuildOptions {
  // The web view's profile folder.
  std::string webview_data_dir;
  // Driven by WebDriver: only when the program was started with its automation flag.
  bool automation = false;
  // One program per key (the data folder): a build that finds the key held by a running
  // program brings that program's window to the front, and its `run` returns 0 at once with
  // no window and no setup hook. Empty: no guard.
  std::string instance_key;
};

class Builder {
 public:
  Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& service(Service service);
  template <class T>
  Builder& manage(T initial) {
    registry_->manage(std::move(initial));
    return *this;
  }
  [[nodiscard]] commands::StateRegistry& registry() { return *registry_; }
  Builder& invoke_handler(const commands::CommandTable& table);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& options(BuildOptions options);

  // Opens the display and prepares the window, web view and bridge; fails with the
  // framework's error.
  [[nodiscard]] std::expected<std::unique_ptr<App>, std::string> build(Context context);

  struct Parts {
    std::vector<Service> services;
    std::unique_ptr<commands::StateRegistry> registry;
    const commands::CommandTable* table = nullptr;
    SetupHook setup;
    WindowEventHandler on_window_event;
    BuildOptions options;
  };

 private:
  Parts parts_;
  commands::StateRegistry* registry_;
};

}  // namespace tolvik::framework
