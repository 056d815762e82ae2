#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/command_line.hpp"
#include "app/services.hpp"
#include "config/data_dir.hpp"
#include "diagnostics/log.hpp"
#include "framework/embedded.hpp"
#include "framework/services.hpp"
#include "platform/paths.hpp"
#include "platform/thread.hpp"
#include "startup/command_table.hpp"
#include "startup/startup.hpp"

namespace tolvik::app {

namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// The web view keeps its profile in the portable folder that start-up made, else where an
// inherited WEBVIEW2_USER_DATA_FOLDER says (as the system's web view reads it), else in the data
// folder's "webview".
std::string webview_data_dir(const std::optional<std::string>& portable) {
  if (portable) return *portable;
  if (auto dir = platform::get_env("WEBVIEW2_USER_DATA_FOLDER"); dir && !dir->empty()) {
    return *dir;
  }
  if (auto data = config::app_data_dir()) return *data + "/webview";
  return {};
}

// The update service with the settings built into the program; its threads hold it too.
std::shared_ptr<updater::Updater> shared_updater() {
  static const auto instance = std::make_shared<updater::Updater>(updater::build_settings());
  return instance;
}

// One program per data folder; none when the folder is unknown (the settings then live in the
// working folder, whichever that is).
std::string instance_key() { return config::data_dir().value_or(""); }

// Builds the tray: "显示窗口" brings the hidden window back, "退出" ends the program.
std::expected<void, std::string> build_tray(framework::App& app) {
  framework::TrayOptions tray{
      "main",
      app.default_window_icon(),
      "拓序客 Tolvik",
      {{"show", "显示窗口", true}, {"quit", "退出", true}},
      "show",
  };
  if (auto ok = app.build_tray(tray, on_tray_icon_event); !ok) return ok;
  app.on_menu_event(on_menu_event);
  return {};
}

}  // namespace

std::expected<void, std::string> setup(framework::App& app) {
  if (auto ok = startup::setup_steps(app); !ok) return ok;
  if (auto ok = build_tray(app); !ok) return ok;
  diagnostics::log(diagnostics::Level::Info, "tolvik_lib", "Tolvik started");
  return {};
}

void on_window_event(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEventKind::CloseRequested || window.label() != "main") return;
  event.prevent_close();
  (void)window.hide();
}

void on_menu_event(framework::App& app, const framework::MenuEvent& event) {
  if (event.id == "quit") {
    app.exit(0);
  } else if (event.id == "show") {
    if (auto* main = app.window("main")) {
      (void)main->show();
      (void)main->set_focus();
    }
  }
}

void on_tray_icon_event(framework::Tray&, const framework::TrayIconEvent&) {}

void on_run_event(framework::App&, framework::RunEvent event) {
  if (event == framework::RunEvent::Exit) {
    // Downloaded packages do not outlive the program.
    shared_updater()->release_all();
    diagnostics::log(diagnostics::Level::Info, "tolvik_lib", "Tolvik exited");
  }
}

void run(int argc, char** argv) {
  const CommandLine line = read_command_line(argc, argv);
  const auto portable_webview = startup::before_start();

  framework::Builder builder;
  builder.service(autostart_service())
      .service(updater_service(shared_updater()))
      .service(framework::process_service())
      .service(framework::dialog_service())
      .service(framework::opener_service());
  startup::register_states(builder.registry());
  builder.invoke_handler(startup::command_table()).setup(setup).on_window_event(on_window_event);
  builder.options({webview_data_dir(portable_webview), line.automation, instance_key()});

  std::optional<framework::Context> context;
  auto made = platform::run_on_thread(kStartupStack, [&] {
    context.emplace(framework::create_context(framework::embedded::assets(),
                                              framework::embedded::script_hash()));
  });
  if (!made) fail("unable to create thread with 8MiB stack: " + made.error().text());

  auto app = builder.build(std::move(*context));
  if (!app) fail("error while building Tolvik: " + app.error());
  int code = (*app)->run(on_run_event);
  diagnostics::shutdown_logging();
  std::fflush(nullptr);
  // Watcher threads may still run; end the process without unwinding them.
  std::_Exit(code);
}

}  // namespace tolvik::app
