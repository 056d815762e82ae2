// The rooms of the GTK backend and what they share: the window, the web view, the tray icon,
// the dialogs and GLib's log. Only framework/gtk/ includes this.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.hpp"
#include "framework/bridge.hpp"
#include "framework/framework.hpp"

namespace tolvik::framework::gtk {

inline constexpr std::string_view kTarget = "tolvik::framework";

// The message of `error` (freed here), or "unknown error" when there is none.
[[nodiscard]] std::string error_text(GError* error);

// ---- log.cpp ----

// From now on GLib's log messages go to the program's log, filtered by its level, once the log
// has started (before that, to GLib's default writer).
void install_log_bridge();

// ---- window.cpp ----

// The top-level window "main" around the web view. A close request goes to `on_event`, which
// may keep the window.
class MainWindow final : public Window {
 public:
  MainWindow(const WindowConfig& config, std::span<const unsigned char> icon_png,
             GtkWidget* content, WindowEventHandler on_event);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  std::string_view label() const override { return label_; }
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;

  // Null once destroy() has run.
  [[nodiscard]] GtkWindow* gtk_window() const { return widget_ ? GTK_WINDOW(widget_) : nullptr; }
  // Shows the window as configured (visible, focused).
  void show_as_configured(const WindowConfig& config);
  // Destroys the window and the view in it, so the web view's processes end.
  void destroy();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

  std::string label_;
  GtkWidget* widget_;
  WindowEventHandler on_event_;
};

// ---- web_view.cpp ----

// WebKit serves a remote inspector, through which anyone on the machine can run script in the
// page, when one of its WEBKIT_INSPECTOR* variables is set. Only a program started for
// WebDriver (which sets WEBKIT_INSPECTOR_SERVER) keeps them.
void drop_inspector_variables();

// WebKit's DMA-BUF renderer brings up EGL (Mesa's software GL with LLVM) on the UI thread before
// the web process is even started, about 0.4 s ahead of everything else, for a page that is drawn
// without the GPU anyway (see make_view). Without it the web process starts first and the
// window shows the page sooner. WebDriver's screenshots need that renderer, so a driven program
// keeps it; a renderer the user chose in the environment stays too. Call before GTK starts.
void prefer_shared_memory_renderer();
// Programs this one starts for links do not inherit that choice.
void keep_renderer_choice(GAppLaunchContext* context);

// The web view and its context: the page served from the program's own scheme, the bridge's
// script and messages, navigation kept to the own origin, dropped files and WebDriver's
// session.
class WebView {
 public:
  struct Options {
    std::string data_dir;  // the profile folder; empty: WebKit's default
    bool automation = false;
  };
  // `open_uri` opens a link the page sends to a new window; `on_close` answers a close the
  // automation session asks for.
  WebView(const Options& options, const Context& context, Bridge& bridge,
          std::function<void(const std::string& uri)> open_uri, std::function<void()> on_close);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  [[nodiscard]] GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Sends files dropped on the view to the page as an event.
  void accept_file_drops();
  // Loads the page at `path` under the own origin.
  void load(std::string_view path);
  // Runs a script in the page, once the view is gone: nothing.
  void evaluate(const std::string& script);
  // Answers the page's file requests from now on, and those held until now in their order.
  void serve();

 private:
  void make_context(const Options& options);
  void register_scheme();
  void allow_automation();
  [[nodiscard]] WebKitUserContentManager* make_content_manager();
  void make_view(WebKitUserContentManager* content, bool automation);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void answer(WebKitURISchemeRequest* request);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_view_destroyed(GtkWidget*, gpointer self);

  const Context& context_;
  Bridge& bridge_;
  std::function<void(const std::string&)> open_uri_;
  std::function<void()> on_close_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by the window it is in
  std::vector<std::string> drag_paths_;
  bool serving_ = false;
  std::vector<WebKitURISchemeRequest*> held_;  // referenced until answered
};

// ---- tray.cpp ----

// The tray icon with its menu; a chosen item's id goes to `on_item`.
class TrayIcon final : public Tray {
 public:
  using ItemHandler = std::function<void(const std::string& id)>;
  // Builds the icon on the UI thread; fails with the framework's error text.
  [[nodiscard]] static std::expected<std::unique_ptr<TrayIcon>, std::string> build(
      const TrayOptions& options, ItemHandler on_item);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon() override;

  std::string_view id() const override { return id_; }
  // The icon's file lives in a folder of its own under the temporary folder; the process ends
  // without destroying the tray, so the application removes it on every way out.
  void remove_folder();

 private:
  TrayIcon(std::string id, ItemHandler on_item)
      : id_(std::move(id)), on_item_(std::move(on_item)) {}
  [[nodiscard]] std::expected<void, std::string> write_icon(std::span<const unsigned char> png);
  [[nodiscard]] std::expected<void, std::string> make_indicator(const TrayOptions& options);
  void attach_menu(const TrayOptions& options);

  std::string id_;
  ItemHandler on_item_;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  gchar* dir_ = nullptr;
  std::string icon_name_;
};

// ---- dialogs.cpp ----

// Native dialogs over `parent`, answered on the UI thread when they close.
void open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                 std::function<void(std::vector<std::string>)> done);
void save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                 std::function<void(std::optional<std::string>)> done);
// A message box titled `options.title`, else `default_title`.
void message_dialog(GtkWindow* parent, const std::string& default_title,
                    const MessageDialogOptions& options, std::function<void(bool)> done);

}  // namespace tolvik::framework::gtk
