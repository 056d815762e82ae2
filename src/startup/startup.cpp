#include "startup/startup.hpp"

namespace tolvik::startup {

void before_start() {}

void register_states(commands::StateRegistry& registry) { (void)registry; }

std::expected<void, std::string> setup(commands::AppHandle& app) {
  (void)app;
  return {};
}

void shutdown() {}

}  // namespace tolvik::startup
