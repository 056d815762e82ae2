// The program itself: the start-up sequence, the setup hook and the handlers of window, menu,
// tray icon and run events, wiring the core into the framework.
#pragma once

#include <expected>
#include <string>

#include "framework/framework.hpp"

namespace tolvik::app {

// Starts the program and ends the process with the event loop's exit code.
[[noreturn]] void run(int argc, char** argv);

// The setup hook: log, settings, recipes, tray, "Tolvik started".
[[nodiscard]] std::expected<void, std::string> setup(framework::App& app);

void on_window_event(framework::Window& window, framework::WindowEvent& event);
void on_menu_event(framework::App& app, const framework::MenuEvent& event);
void on_tray_icon_event(framework::Tray& tray, const framework::TrayIconEvent& event);
void on_run_event(framework::App& app, framework::RunEvent event);

// The flag that lets WebDriver drive the program.
inline constexpr const char* kAutomationFlag = "--automation";

}  // namespace tolvik::app
