/*
 * Collects what the framework needs to start. The state registry is created and owned here, with
 * registry_ pointing at it. The framework's four services come first, then the added ones. Each
 * setter replaces the earlier value and returns the builder for chaining.
 */
#include "framework/framework.hpp"
#include "framework/services.hpp"

namespace tolvik::framework {

Builder::Builder() {
  parts_.registry = std::make_unique<commands::StateRegistry>();
  registry_ = parts_.registry.get();
  // The framework's own services.
  parts_.services.push_back(app_service());
  parts_.services.push_back(event_service());
  parts_.services.push_back(resources_service());
  parts_.services.push_back(text_file_service());
}

Builder& Builder::service(Service service) {
  parts_.services.push_back(std::move(service));
  return *this;
}

Builder& Builder::invoke_handler(const commands::CommandTable& table) {
  // Only the address is kept, so the table must outlive its use.
  parts_.table = &table;
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_.on_window_event = std::move(handler);
  return *this;
}

Builder& Builder::options(BuildOptions options) {
  parts_.options = std::move(options);
  return *this;
}

}  // namespace tolvik::framework
