// The Linux backend's application: the window around the web view, the command bridge, the
// tray, GLib's main loop with the unix signal source, exit and restart. The rooms it is built
// from are in internal.hpp.
#include <gtk/gtk.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/log.hpp"
#include "framework/bridge.hpp"
#include "framework/framework.hpp"
#include "framework/gtk/instance.hpp"
#include "framework/gtk/internal.hpp"
#include "platform/error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace tolvik::framework {

namespace gtk {

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace gtk

namespace {

using gtk::kTarget;

constexpr int kStartDispatches = 200;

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
    tray_.reset();
    // The window takes the view with it; the view's context goes after it.
    main_window_.reset();
    web_view_.reset();
  }

  void init();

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
    if (web_view_) web_view_->evaluate(script);
  }
  void open_dialog(const OpenDialogOptions& options,
                   std::function<void(std::vector<std::string>)> done) override {
    gtk::open_dialog(main_window_->gtk_window(), options, std::move(done));
  }
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override {
    gtk::save_dialog(main_window_->gtk_window(), options, std::move(done));
  }
  void message_dialog(const MessageDialogOptions& options,
                      std::function<void(bool)> done) override {
    gtk::message_dialog(main_window_->gtk_window(), context_.window.title, options,
                        std::move(done));
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    GAppLaunchContext* launch = g_app_launch_context_new();
    gtk::keep_renderer_choice(launch);
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(launch);
    if (!opened) return std::unexpected(gtk::error_text(error));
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
  void remove_tray_folder() {
    if (tray_) tray_->remove_folder();
  }
  void deliver_menu_event(const std::string& id) {
    MenuEvent event{id};
    for (auto& h : menu_handlers_) h(*this, event);
  }
  // A link the page opens in a new window goes to the desktop's handler.
  void open_link(const std::string& uri) {
    if (auto opened = open_uri(uri); !opened) {
      diagnostics::log(diagnostics::Level::Warn, kTarget, "cannot open {}: {}", uri,
                       opened.error());
    }
  }
  static gboolean on_signal(gpointer self);

  Builder::Parts parts_;
  Context context_;
  std::unique_ptr<gtk::SingleInstance> instance_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<gtk::WebView> web_view_;
  std::unique_ptr<gtk::MainWindow> main_window_;
  std::unique_ptr<gtk::TrayIcon> tray_;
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
};

// The bridge first (the view's script carries its token), then the view, then the window
// around it. The page starts loading as soon as the view exists: WebKit's web process takes
// longest to start, and it starts while the window is built and the setup hook runs.
void GtkApp::init() {
  const auto& opts = parts_.options;
  bridge_ =
      std::make_unique<Bridge>(*this, context_, *parts_.table, *this, std::move(parts_.services));
  web_view_ = std::make_unique<gtk::WebView>(
      gtk::WebView::Options{opts.webview_data_dir, opts.automation}, context_, *bridge_,
      [this](const std::string& uri) { open_link(uri); }, [this] { request_exit(0); });
  web_view_->load(context_.window.url);
  main_window_ = std::make_unique<gtk::MainWindow>(context_.window, context_.default_window_icon,
                                                   web_view_->widget(), parts_.on_window_event);
  if (context_.window.file_drop) web_view_->accept_file_drops();
  instance_->present_on_activate(main_window_->gtk_window());
}

int GtkApp::run(RunEventHandler on_run_event) {
  run_handler_ = std::move(on_run_event);
  // Taken now: once an update has replaced the file, /proc/self/exe names the old one.
  executable_ = platform::executable_path().value_or("/proc/self/exe");
  signal_sources_.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
  signal_sources_.push_back(g_unix_signal_add(SIGINT, on_signal, this));

  // The window exists before the setup hook, and no request of the page is answered before
  // the hook returns: the view holds the page's file requests and the bridge its messages
  // until then.
  gtk_widget_show_all(web_view_->widget());
  main_window_->show_as_configured(context_.window);
  // WebKit hands the web process its start-up parameters from this loop, so what is pending
  // runs now (about twenty dispatches) and the web process gets on while the hook runs. It
  // ends once nothing is pending, since the page's first request waits for the hook; the bound
  // only guards against a source that stays ready.
  for (int i = 0; i < kStartDispatches && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // A signal handled there already asked to exit.
  if (!exiting_) {
    if (parts_.setup) {
      if (auto ok = parts_.setup(*this); !ok) {
        std::fprintf(stderr, "%s%s\n", commands::kSetupFailed, ok.error().c_str());
        std::fflush(stderr);
        remove_tray_folder();
        return 1;
      }
    }
    instance_->log_warning();
    // Requests are answered only now, with the hook's settings and recipes loaded.
    web_view_->serve();
    bridge_->start();
    if (run_handler_) run_handler_(*this, RunEvent::Ready);
    gtk_main();
  }
  instance_.reset();
  remove_tray_folder();
  // Let the web view's processes end with the view.
  main_window_->destroy();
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
  if (gtk_main_level() > 0) gtk_main_quit();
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

// AppIndicator reports no event of the icon itself (a click opens the menu or chooses the
// activation item), so the handler is never called.
std::expected<void, std::string> GtkApp::build_tray(const TrayOptions& options,
                                                    TrayIconEventHandler) {
  auto tray =
      gtk::TrayIcon::build(options, [this](const std::string& id) { deliver_menu_event(id); });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

gboolean GtkApp::on_signal(gpointer self) {
  static_cast<GtkApp*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) {
  gtk::install_log_bridge();
  if (!parts_.table) return std::unexpected(std::string("no command handler registered"));
  // Before GTK and WebKit start: no thread of theirs reads the environment yet.
  if (!parts_.options.automation) {
    gtk::drop_inspector_variables();
    gtk::prefer_shared_memory_renderer();
  }
  auto instance = gtk::SingleInstance::claim(context.identifier, parts_.options.instance_key);
  if (instance->handed_over()) return gtk::handed_over_app(std::move(parts_), std::move(context));
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("cannot open the display"));
  }
  auto app = std::make_unique<GtkApp>(std::move(parts_), std::move(context), std::move(instance));
  app->init();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace tolvik::framework
