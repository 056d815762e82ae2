// The command bridge between the page and the core: requests of the page arrive as message
// texts from the page's address; only the program's own origin gets through, and only from the
// page's top frame, whose bridge script carries this run's token. The UI thread only hands the
// text on: a reader thread reads each request in order and sends program commands to the
// command thread (one at a time, in order), "plugin:<service>|<command>" names to the services
// the permission set admits (on the UI thread), and anything else fails with "Command X not
// found". Replies, channel messages and events go back as scripts evaluated in the page, always
// on the UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_queue.hpp"
#include "commands/dispatcher.hpp"
#include "framework/service.hpp"

namespace tolvik::framework {

class Bridge {
 public:
  Bridge(Backend& backend, const Context& context, const commands::CommandTable& table,
         commands::AppHandle& app, std::vector<Service> services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The script injected at document start into the page's top frame, with this run's token.
  [[nodiscard]] std::string page_script() const;
  // The token the page script sends with each request.
  [[nodiscard]] std::string_view token() const { return token_; }

  // One message of the page shown in window `window`, whose address is `page_uri`. UI thread;
  // nothing is read here but the message's length.
  void receive(std::string_view window, std::string_view page_uri, std::string message);

  // Answers requests from now on: the program calls it when its setup hook has ended.
  void start();
  // Runs `task` on the command thread after the commands queued before it. Any thread.
  void post_command(std::function<void()> task);
  // Returns once every message received before the call has been handled (tests).
  void wait_idle();

  // Delivers an event to every listener of `name` in the page. Any thread.
  void emit(std::string_view name, const nlohmann::json& payload);

  [[nodiscard]] Runtime& runtime() { return runtime_; }

 private:
  void handle(const std::string& window, const std::string& page_uri,
              std::shared_ptr<const std::string> message);
  void call_service(std::string_view window, std::string_view name, const Invocation& call);

  Backend& backend_;
  const commands::CommandTable& table_;
  commands::AppHandle& app_;
  Runtime runtime_;
  std::map<std::string, Service, std::less<>> services_;
  std::string token_;
  // Declared last: the reader ends first (it feeds the command thread), then the command
  // thread, while everything they use still exists.
  commands::CommandQueue commands_;
  commands::CommandQueue reader_;
};

// The scripts that carry answers into the page (see bridge.js).
[[nodiscard]] std::string reply_script(std::uint64_t id, bool ok, std::string_view value_json);
[[nodiscard]] std::string channel_script(std::uint64_t channel, std::uint64_t index,
                                         std::string_view message_json);
[[nodiscard]] std::string event_script(std::string_view name, std::string_view payload_json);

}  // namespace tolvik::framework
