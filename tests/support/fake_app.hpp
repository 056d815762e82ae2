// An application handle for tests: the registry they fill, and the events bodies emit, which a
// test can wait for or hold back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "json/json.hpp"

namespace tolvik::testing {

class FakeApp final : public commands::AppHandle {
 public:
  explicit FakeApp(commands::StateRegistry& registry) : AppHandle(registry) {}

  // Records "name payload" per event; while held, the sender waits here until release().
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::unique_lock l(mutex_);
    events_.push_back(std::string(event) + " " + json::dump(payload));
    payloads_.push_back(payload);
    changed_.notify_all();
    changed_.wait(l, [&] { return !hold_; });
  }

  [[nodiscard]] std::vector<std::string> events() {
    std::lock_guard l(mutex_);
    return events_;
  }
  [[nodiscard]] std::vector<nlohmann::json> payloads() {
    std::lock_guard l(mutex_);
    return payloads_;
  }
  // Waits until `n` events came (or `timeout` passed) and returns them.
  std::vector<std::string> wait_for(std::size_t n,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock l(mutex_);
    changed_.wait_for(l, timeout, [&] { return events_.size() >= n; });
    return events_;
  }
  // The next sender blocks inside emit() once its event is recorded.
  void hold() {
    std::lock_guard l(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard l(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<nlohmann::json> payloads_;
  bool hold_ = false;
};

}  // namespace tolvik::testing
