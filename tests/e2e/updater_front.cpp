// For the browser roads only: the update service with a feed, a key and a program file given on
// the command line, answering requests line by line as tolvik-invoke does. The program itself
// takes its feed and key from the build alone; this lets a test point the real service at a feed
// it serves and a key it made, and install over a copy it owns.
//
//   tolvik-updater-front FEED_URL PUBKEY PROGRAM_FILE
//
// A request is "NAME ARGS_JSON" with the bridge's names (plugin:updater|check, …|download,
// …|install, plugin:resources|close); a channel's messages come as "channel ID MESSAGE" lines
// before the request's "ok …" or "err …" line.
#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/json.hpp"
#include "platform/line_reader.hpp"
#include "platform/target.hpp"
#include "updater/service.hpp"

namespace {

using namespace tolvik;

void write_line(std::string_view prefix, std::string_view body) {
  std::fwrite(prefix.data(), 1, prefix.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

commands::Reply answer(updater::Updater& service, std::string_view name, std::string_view text) {
  auto parsed = json::parse(text.empty() ? "{}" : text);
  if (!parsed) return commands::Reply::failure("invalid JSON arguments: " + parsed.error().text());
  updater::ChannelSend channel;
  if (auto it = parsed->find("channel"); it != parsed->end() && it->is_number_unsigned()) {
    channel = [id = it->get<std::uint64_t>()](const json::Value& message) {
      write_line(fmt::format("channel {} ", id), json::dump(message));
    };
  }
  auto reply = updater::answer(service, name, commands::Payload(std::move(*parsed)), channel);
  return reply ? *reply : commands::Reply::failure(fmt::format("Command {} not found", name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tolvik-updater-front FEED_URL PUBKEY PROGRAM_FILE\n");
    return 2;
  }
  updater::Settings settings;
  settings.endpoints = {argv[1]};
  settings.pubkey = argv[2];
  settings.target = platform::update_target();
  settings.executable = argv[3];
  updater::Updater service(settings);

  platform::LineReader lines(stdin);
  while (auto next = lines.next()) {
    std::string_view line = *next;
    if (line.empty()) continue;
    auto blank = line.find(' ');
    auto name = line.substr(0, blank);
    auto args = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    auto reply = answer(service, name, args);
    write_line(reply.ok ? "ok " : "err ", reply.json);
  }
  // Packages left at the end are deleted with the service.
  return 0;
}
