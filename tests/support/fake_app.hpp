// An application handle for tests: the registry they fill, and the events bodies emit.
#pragma once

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

  // Records "name payload" per event.
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard l(mutex_);
    events_.push_back(std::string(event) + " " + json::dump(payload));
  }

  [[nodiscard]] std::vector<std::string> events() {
    std::lock_guard l(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace tolvik::testing
