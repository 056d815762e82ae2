// The Linux backend: GTK 3 window, WebKitGTK 4.1 view serving the embedded page from our own
// scheme, the command bridge over a script message handler, Ayatana AppIndicator tray, GLib's
// main loop with the unix signal source, and GLib's log messages bridged into the program's log.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/log.hpp"
#include "framework/bridge.hpp"
#include "framework/embedded.hpp"
#include "framework/framework.hpp"
#include "framework/gtk/instance.hpp"
#include "framework/services.hpp"
#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tolvik::framework {

namespace {

constexpr std::string_view kTarget = "tolvik::framework";
constexpr const char* kMessageHandler = "tolvik";
constexpr const char* kDropEvent = "tolvik://drag-drop";

// ---- GLib's log messages into the program's log ----

std::atomic<int> g_glib_max_level = -1;  // -1: the log has not started

// What reaches this writer is the libraries' own account of themselves (GTK's failed
// assertions are criticals): a warning in our log, unless it ends the process.
diagnostics::Level level_of(GLogLevelFlags flags) {
  if (flags & G_LOG_LEVEL_ERROR) return diagnostics::Level::Error;
  if (flags & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) return diagnostics::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return diagnostics::Level::Info;
  return diagnostics::Level::Debug;
}

GLogWriterOutput glib_log_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                                 gpointer) {
  int max = g_glib_max_level.load(std::memory_order_relaxed);
  if (max < 0) return g_log_writer_default(flags, fields, n_fields, nullptr);
  auto level = level_of(flags);
  if (static_cast<int>(level) > max) return G_LOG_WRITER_HANDLED;
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < n_fields; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0) continue;  // only text fields
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  diagnostics::log(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

void glib_facade_bridge(std::optional<diagnostics::Level> max_level) {
  g_glib_max_level.store(max_level ? static_cast<int>(*max_level) : 0);
}

void install_log_bridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(glib_log_writer, nullptr, nullptr);
    diagnostics::set_facade_bridge(glib_facade_bridge);
  });
}

GdkPixbuf* pixbuf_of_png(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// WebKit serves a remote inspector, through which anyone on the machine can run script in the
// page, when one of its WEBKIT_INSPECTOR* variables is set. Only a program started for
// WebDriver (which sets WEBKIT_INSPECTOR_SERVER) keeps them.
void drop_inspector_variables() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("WEBKIT_INSPECTOR")) {
      names.emplace_back(entry.substr(0, entry.find('=')));
    }
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

class GtkApp;

class MainWindow final : public Window {
 public:
  MainWindow(std::string label, GtkWidget* widget) : label_(std::move(label)), widget_(widget) {}
  std::string_view label() const override { return label_; }
  std::expected<void, std::string> show() override {
    gtk_widget_show(widget_);
    gtk_window_present(GTK_WINDOW(widget_));
    return {};
  }
  std::expected<void, std::string> hide() override {
    gtk_widget_hide(widget_);
    return {};
  }
  std::expected<void, std::string> set_focus() override {
    gtk_window_present(GTK_WINDOW(widget_));
    return {};
  }

 private:
  std::string label_;
  GtkWidget* widget_;
};

class TrayIcon final : public Tray {
 public:
  explicit TrayIcon(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }

 private:
  std::string id_;
};

// App (for command bodies) and Backend (for the bridge) both have post(): work for the command
// thread and work for the UI thread. These give the two their own names in GtkApp.
class AppSide : public App {
 public:
  using App::App;
  void post(std::function<void()> task) final { post_command(std::move(task)); }
  virtual void post_command(std::function<void()> task) = 0;
};

class BackendSide : public Backend {
 public:
  void post(std::function<void()> task) final { post_ui(std::move(task)); }
  virtual void post_ui(std::function<void()> task) = 0;
};

class GtkApp final : public AppSide, public BackendSide {
 public:
  GtkApp(Builder::Parts parts, Context context, std::unique_ptr<gtk::SingleInstance> instance)
      : AppSide(*parts.registry),
        parts_(std::move(parts)),
        context_(std::move(context)),
        instance_(std::move(instance)) {}

  ~GtkApp() override {
    for (auto id : signal_sources_) g_source_remove(id);
    remove_tray_folder();
    if (indicator_) g_object_unref(indicator_);
    if (session_bus_) g_object_unref(session_bus_);
    if (window_) gtk_widget_destroy(window_);
    if (web_context_) g_object_unref(web_context_);
  }

  std::expected<void, std::string> init();

  // ---- App ----
  const Context& context() const override { return context_; }
  Window* window(std::string_view label) override {
    return main_window_ && main_window_->label() == label ? main_window_.get() : nullptr;
  }
  std::expected<void, std::string> build_tray(const TrayOptions& options,
                                              TrayIconEventHandler on_event) override;
  void on_menu_event(MenuEventHandler handler) override {
    menu_handlers_.push_back(std::move(handler));
  }
  void exit(int code) override {
    post_ui([this, code] { request_exit(code); });
  }
  int run(RunEventHandler on_run_event) override;
  void emit(std::string_view event, const nlohmann::json& payload) override {
    bridge_->emit(event, payload);
  }

  void post_command(std::function<void()> task) override { bridge_->post_command(std::move(task)); }

  // ---- Backend ----
  void post_ui(std::function<void()> task) override;
  void evaluate(std::string script) override {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void open_dialog(const OpenDialogOptions& options,
                   std::function<void(std::vector<std::string>)> done) override;
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override;
  void message_dialog(const MessageDialogOptions& options, std::function<void(bool)> done) override;
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      return std::unexpected(error_text(error));
    }
    return {};
  }
  void restart() override {
    post_ui([this] {
      restart_ = true;
      request_exit(0);
    });
  }

 private:
  void request_exit(int code);
  void run_posted();
  // The tray icon's file lives in a folder of its own under the temporary folder; the process
  // ends without destroying this object, so run() removes it on every way out.
  void remove_tray_folder() {
    if (!tray_dir_) return;
    std::string dir = tray_dir_;
    g_remove((dir + "/" + tray_icon_name_ + ".png").c_str());
    g_rmdir(dir.c_str());
    g_free(tray_dir_);
    tray_dir_ = nullptr;
  }
  void deliver_menu_event(const std::string& id) {
    MenuEvent event{id};
    for (auto& h : menu_handlers_) h(*this, event);
  }
  void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters);

  // Signal handlers.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean on_signal(gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  Builder::Parts parts_;
  Context context_;
  std::unique_ptr<gtk::SingleInstance> instance_;
  std::unique_ptr<Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<MainWindow> main_window_;

  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  TrayIconEventHandler tray_handler_;
  gchar* tray_dir_ = nullptr;
  std::string tray_icon_name_;
  std::vector<MenuEventHandler> menu_handlers_;

  RunEventHandler run_handler_;
  bool exiting_ = false;
  bool restart_ = false;
  std::string executable_;
  int exit_code_ = 0;
  std::vector<guint> signal_sources_;

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool posted_scheduled_ = false;

  std::vector<std::string> drag_paths_;
};

std::expected<void, std::string> GtkApp::init() {
  const auto& opts = parts_.options;
  WebKitWebsiteDataManager* data = nullptr;
  if (!opts.webview_data_dir.empty()) {
    std::string cache = opts.webview_data_dir + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", opts.webview_data_dir.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  web_context_ =
      data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  if (data) g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (opts.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  bridge_ =
      std::make_unique<Bridge>(*this, context_, *parts_.table, *this, std::move(parts_.services));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_->page_script();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation",
                                       opts.automation ? TRUE : FALSE, nullptr));
  // Software rendering without compositing keeps the web process about 70 MiB smaller; the
  // page has nothing that needs the GPU. WebDriver's screenshots need compositing, so a driven
  // program keeps the default.
  if (!opts.automation) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  if (opts.automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

  const auto& wc = context_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), wc.resizable);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = pixbuf_of_png(context_.default_window_icon)) {
    gtk_window_set_default_icon(icon);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  if (wc.file_drop) {
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  }
  main_window_ = std::make_unique<MainWindow>(wc.label, window_);
  instance_->present_on_activate(GTK_WINDOW(window_));
  return {};
}

int GtkApp::run(RunEventHandler on_run_event) {
  run_handler_ = std::move(on_run_event);
  // Taken now: once an update has replaced the file, /proc/self/exe names the old one.
  executable_ = platform::executable_path().value_or("/proc/self/exe");
  signal_sources_.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
  signal_sources_.push_back(g_unix_signal_add(SIGINT, on_signal, this));

  // The window exists before the setup hook, and no request of the page is answered before
  // the hook returns: requests arrive through this loop, which has not started yet.
  const auto& wc = context_.window;
  std::string uri = std::string(kOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(view_));
  if (wc.visible) {
    gtk_widget_show(window_);
    if (wc.focus) gtk_window_present(GTK_WINDOW(window_));
  }
  if (parts_.setup) {
    if (auto ok = parts_.setup(*this); !ok) {
      std::fprintf(stderr, "%s%s\n", commands::kSetupFailed, ok.error().c_str());
      std::fflush(stderr);
      remove_tray_folder();
      return 1;
    }
  }
  // Requests are answered only now, with the hook's settings and recipes loaded.
  bridge_->start();
  if (run_handler_) run_handler_(*this, RunEvent::Ready);
  gtk_main();
  instance_.reset();
  remove_tray_folder();
  // Let the web view's processes end with the view.
  if (window_) {
    gtk_widget_destroy(window_);
    window_ = nullptr;
    view_ = nullptr;
  }
  if (restart_) {
    // The log's queue is written out first: exec ends its writer thread.
    diagnostics::shutdown_logging();
    auto error = platform::exec_program(executable_, platform::own_arguments());
    diagnostics::log(diagnostics::Level::Error, kTarget, "restart failed: {}", error.text());
  }
  return exit_code_;
}

void GtkApp::request_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  if (run_handler_) {
    run_handler_(*this, RunEvent::ExitRequested);
    run_handler_(*this, RunEvent::Exit);
  }
  gtk_main_quit();
}

void GtkApp::post_ui(std::function<void()> task) {
  std::lock_guard l(posted_mutex_);
  posted_.push_back(std::move(task));
  if (posted_scheduled_) return;
  posted_scheduled_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->run_posted();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkApp::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard l(posted_mutex_);
    tasks.swap(posted_);
    posted_scheduled_ = false;
  }
  for (auto& t : tasks) t();
}

std::expected<void, std::string> GtkApp::build_tray(const TrayOptions& options,
                                                    TrayIconEventHandler on_event) {
  GError* error = nullptr;
  tray_dir_ = g_dir_make_tmp("tolvik-tray-XXXXXX", &error);
  if (!tray_dir_) return std::unexpected(error_text(error));
  tray_icon_name_ = "tolvik-" + options.id;
  std::string icon_path = std::string(tray_dir_) + "/" + tray_icon_name_ + ".png";
  if (!g_file_set_contents(icon_path.c_str(), reinterpret_cast<const gchar*>(options.icon.data()),
                           static_cast<gssize>(options.icon.size()), &error)) {
    return std::unexpected(error_text(error));
  }
  // The indicator asks for the session bus on its own, asynchronously, and now and then builds its
  // proxy before that answer came (a NULL connection: the icon never registers). With the bus
  // connection made here first, its request is answered from the one the process already has.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    session_bus_ = bus;
  }
  indicator_ = app_indicator_new_with_path(options.id.c_str(), tray_icon_name_.c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray_dir_);
  if (!indicator_) return std::unexpected(std::string("the tray icon cannot be built"));
  app_indicator_set_title(indicator_, options.tooltip.c_str());

  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : options.menu) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    g_object_set_data_full(G_OBJECT(w), "tolvik-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                       auto* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tolvik-id"));
                       static_cast<GtkApp*>(self)->deliver_menu_event(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    if (item.id == options.activate_item) {
      app_indicator_set_secondary_activate_target(indicator_, w);
    }
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  g_signal_connect(indicator_, "connection-changed",
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer) {
                     if (!connected) {
                       diagnostics::log(diagnostics::Level::Warn, kTarget,
                                        "no tray host: the tray icon is not shown");
                     }
                   }),
                   nullptr);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  tray_ = std::make_unique<TrayIcon>(options.id);
  tray_handler_ = std::move(on_event);
  return {};
}

void GtkApp::add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A dialog's answer arrives through its "response" signal; the closure lives until then.
template <class F>
struct DialogClosure {
  F done;
  GtkWindow* parent;
};

namespace {

// A file dialog opens in the given folder, else in the home folder. GTK's own default is the
// recent-files list, where a typed path goes to a location entry that is never shown: nothing
// can be typed, and GTK asserts for every key.
void start_in(GtkFileChooser* chooser, const std::string& folder) {
  gtk_file_chooser_set_current_folder(chooser, folder.empty() ? g_get_home_dir() : folder.c_str());
}

// Once a dialog has closed, the window takes the keyboard back (no window has it otherwise).
void refocus(GtkWindow* parent) {
  if (parent) gtk_window_present(parent);
}

}  // namespace

void GtkApp::open_dialog(const OpenDialogOptions& options,
                         std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window_),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  start_in(GTK_FILE_CHOOSER(chooser), options.default_path);
  add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  auto* closure = new DialogClosure<decltype(done)>{std::move(done), GTK_WINDOW(window_)};
  g_signal_connect(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* c = static_cast<DialogClosure<std::function<void(std::vector<std::string>)>>*>(p);
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* it = files; it; it = it->next) {
            paths.push_back(platform::to_display(static_cast<char*>(it->data)));
            g_free(it->data);
          }
          g_slist_free(files);
        }
        refocus(c->parent);
        c->done(std::move(paths));
        delete c;
        g_object_unref(d);
      }),
      closure);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkApp::save_dialog(const SaveDialogOptions& options,
                         std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window_),
      GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // A proposed file: its folder to start in and its name in the name field.
  if (g_path_is_absolute(options.default_path.c_str())) {
    gchar* folder = g_path_get_dirname(options.default_path.c_str());
    gchar* name = g_path_get_basename(options.default_path.c_str());
    start_in(GTK_FILE_CHOOSER(chooser), folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
    g_free(folder);
    g_free(name);
  } else {
    start_in(GTK_FILE_CHOOSER(chooser), "");
    if (!options.default_path.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.default_path.c_str());
    }
  }
  add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  auto* closure = new DialogClosure<decltype(done)>{std::move(done), GTK_WINDOW(window_)};
  g_signal_connect(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* c = static_cast<DialogClosure<std::function<void(std::optional<std::string>)>>*>(p);
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            path = platform::to_display(name);
            g_free(name);
          }
        }
        refocus(c->parent);
        c->done(std::move(path));
        delete c;
        g_object_unref(d);
      }),
      closure);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkApp::message_dialog(const MessageDialogOptions& options, std::function<void(bool)> done) {
  GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, type,
      options.ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.empty() ? context_.window.title.c_str()
                                                                 : options.title.c_str());
  auto* closure = new DialogClosure<decltype(done)>{std::move(done), GTK_WINDOW(window_)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     auto* c = static_cast<DialogClosure<std::function<void(bool)>>*>(p);
                     c->done(response == GTK_RESPONSE_OK);
                     delete c;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   closure);
  gtk_widget_show(dialog);
}

void GtkApp::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const gchar* uri = app->view_ ? webkit_web_view_get_uri(app->view_) : nullptr;
  std::string message(text);
  g_free(text);
  app->bridge_->receive(app->context_.window.label, uri ? uri : "", std::move(message));
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  if (uri && is_own_origin(uri)) {
    asset = app->context_.assets.get(webkit_uri_scheme_request_get_path(request));
  }
  WebKitURISchemeResponse* response;
  if (asset) {
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    g_object_unref(stream);
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->csp)
      soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  } else {
    static constexpr char kNotFound[] = "not found";
    GInputStream* stream =
        g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    response = webkit_uri_scheme_response_new(stream, sizeof kNotFound - 1);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Web and mail links the page would open in a new window go to the desktop; nothing else
    // opens.
    webkit_policy_decision_ignore(decision);
    if (auto address = opener_address(uri)) {
      if (auto opened = app->open_uri(*address); !opened) {
        diagnostics::log(diagnostics::Level::Warn, kTarget, "cannot open {}: {}", uri,
                         opened.error());
      }
    }
    return TRUE;
  }
  if (is_own_origin(uri)) return FALSE;
  diagnostics::log(diagnostics::Level::Warn, kTarget, "navigation to {} refused", uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (app->parts_.on_window_event) app->parts_.on_window_event(*app->main_window_, event);
  return event.close_prevented ? TRUE : FALSE;
}

void GtkApp::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                          guint, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  app->drag_paths_.clear();
  for (gchar** u = uris; *u; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      app->drag_paths_.push_back(platform::to_display(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
}

gboolean GtkApp::on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->drag_paths_.empty()) {
    app->emit(kDropEvent, nlohmann::json{{"paths", app->drag_paths_}});
    app->drag_paths_.clear();
  }
  return FALSE;
}

void GtkApp::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  // GTK sends drag-leave just before drag-drop too, so the paths stay until the next hover.
}

gboolean GtkApp::on_signal(gpointer self) {
  static_cast<GtkApp*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context_.package_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkApp*>(self)->view_;
}

void GtkApp::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<GtkApp*>(self)->request_exit(0);
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) {
  install_log_bridge();
  if (!parts_.table) return std::unexpected(std::string("no command handler registered"));
  // Before GTK and WebKit start: no thread of theirs reads the environment yet.
  if (!parts_.options.automation) drop_inspector_variables();
  auto instance = gtk::SingleInstance::claim(context.identifier, parts_.options.instance_key);
  if (instance->handed_over()) return gtk::handed_over_app(std::move(parts_), std::move(context));
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display"));
  }
  auto app = std::make_unique<GtkApp>(std::move(parts_), std::move(context), std::move(instance));
  if (auto ok = app->init(); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace tolvik::framework
