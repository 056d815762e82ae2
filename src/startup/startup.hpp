// The program's start-up steps that need no window, shared by the program and tolvik-invoke:
// the shared state objects in their order, and the setup steps (log, settings, recipes).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/app_handle.hpp"

namespace tolvik::startup {

// Before anything else: portable detection and its web-view folder, which it returns (nullopt in
// per-user mode or when the folder cannot be made).
std::optional<std::string> before_start();

// Registers the shared state objects, in order, with their initial values.
void register_states(commands::StateRegistry& registry);

// The setup hook's steps before the tray (log, settings, recipes): fails with the hook's error
// text.
[[nodiscard]] std::expected<void, std::string> setup_steps(commands::AppHandle& app);

// The setup of a program without a tray: the steps, then "Tolvik started".
[[nodiscard]] std::expected<void, std::string> setup(commands::AppHandle& app);

// Flushes what must not be lost when the process ends (the log).
void shutdown();

}  // namespace tolvik::startup
