// The output of the headless fronts (tolvik-invoke and the browser tests' updater front): whole
// lines on standard output, and a request's channel as "channel ID MESSAGE" lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "json/json.hpp"
#include "updater/service.hpp"

namespace tolvik::headless {

// One whole line per call, so event and channel lines from other threads never split a reply.
inline void write_line(std::string_view prefix, std::string_view body = {}) {
  static std::mutex mutex;
  std::lock_guard l(mutex);
  std::fwrite(prefix.data(), 1, prefix.size(), stdout);
  if (!body.empty()) std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// "ok " and the reply, or "err " and the failure.
inline void write_reply(const commands::Reply& reply) {
  write_line(reply.ok ? "ok " : "err ", reply.json);
}

// The update service's answer to `name`, the messages of the channel that the argument
// "channel" (a number) names written as lines; nullopt for a name that is not the service's.
inline std::optional<commands::Reply> answer_updater(updater::Updater& service,
                                                     std::string_view name,
                                                     const json::Value& args) {
  updater::ChannelSend channel;
  if (auto it = args.find("channel"); it != args.end() && it->is_number_unsigned()) {
    channel = [id = it->get<std::uint64_t>()](const json::Value& message) {
      write_line(fmt::format("channel {} ", id), json::dump(message));
    };
  }
  return updater::answer(service, name, commands::Payload(args), channel);
}

}  // namespace tolvik::headless
