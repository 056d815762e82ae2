// The command bridge between the page and the core: requests of the page arrive as message
// texts from the page's address; only the program's own origin gets through. Program commands
// go to the dispatcher, "plugin:<service>|<command>" names to the services the permission set
// admits, anything else is "Command X not found". Replies, channel messages and events go back
// as scripts evaluated in the page, always on the UI thread.
#pragma once

#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "framework/service.hpp"

namespace tolvik::framework {

class Bridge {
 public:
  Bridge(Backend& backend, const Context& context, const commands::CommandTable& table,
         commands::AppHandle& app, std::vector<Service> services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // One message of the page shown in window `window`, whose address is `page_uri`. UI thread.
  void receive(std::string_view window, std::string_view page_uri, std::string_view message);

  // Delivers an event to every listener of `name` in the page. Any thread.
  void emit(std::string_view name, const nlohmann::json& payload);

  [[nodiscard]] Runtime& runtime() { return runtime_; }

 private:
  void call_service(std::string_view window, std::string_view name, const Invocation& call);
  // The one place program commands reach the dispatcher.
  [[nodiscard]] commands::Reply dispatch_command(std::string_view name, const json::Value& args);

  Backend& backend_;
  const commands::CommandTable& table_;
  commands::AppHandle& app_;
  Runtime runtime_;
  std::map<std::string, Service, std::less<>> services_;
};

// The scripts that carry answers into the page (see bridge.js).
[[nodiscard]] std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json);
[[nodiscard]] std::string channel_script(std::uint64_t channel, std::uint64_t index,
                                         std::string_view message_json);
[[nodiscard]] std::string event_script(std::string_view name, std::string_view payload_json);

}  // namespace tolvik::framework
