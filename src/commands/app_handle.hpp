// What a command body may reach of the application: the shared state objects, looked up by
// type, and events to the page. The same bodies run under the window, tolvik-invoke and tests.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "state/state.hpp"

namespace tolvik::commands {

// The command layer's names for the shared state objects.
using state::State;
using state::StateRegistry;

// What a front prints before the error of a setup hook that failed (the window, tolvik-invoke).
inline constexpr char kSetupFailed[] = "Failed to setup app: error encountered during setup hook: ";

class AppHandle {
 public:
  explicit AppHandle(StateRegistry& registry) : registry_(registry) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  virtual ~AppHandle() = default;

  template <class T>
  State<T>& state() {
    return registry_.get<T>();
  }
  StateRegistry& registry() { return registry_; }

  // Sends an event to the page. May be called from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Runs `task` where the page's commands run, after those already queued, so that work a
  // watcher starts never overlaps a command. May be called from any thread. A host without a
  // command queue (the tests' fake) runs it at once on the caller's thread.
  virtual void post(std::function<void()> task) { task(); }

  // The stop request of the running batch (cancel_batch). Any thread.
  void cancel_batch() { cancel_requested_.store(true); }
  [[nodiscard]] bool batch_cancelled() const { return cancel_requested_.load(); }
  // A batch starts: a stop asked for before it does not reach it.
  void begin_batch() { cancel_requested_.store(false); }

 private:
  StateRegistry& registry_;
  std::atomic<bool> cancel_requested_ = false;
};

}  // namespace tolvik::commands
