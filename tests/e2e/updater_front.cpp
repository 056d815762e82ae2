// For the browser roads only: the update service with a feed, a key and a program file given on
// the command line, answering requests line by line as tolvik-invoke does. The program itself
// takes its feed and key from the build alone; this lets a test point the real service at a feed
// it serves and a key it made, and install over a copy it owns.
//
//   tolvik-updater-front FEED_URL PUBKEY PROGRAM_FILE
//
// A request is "NAME ARGS_JSON" with the bridge's names (plugin:updater|check, …|download,
// …|install, …|download_and_install, plugin:resources|close); a channel's messages come as "channel
// ID MESSAGE" lines before the request's "ok …" or "err …" line.
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "../../tools/tolvik-invoke/lines.hpp"
#include "json/json.hpp"
#include "platform/line_reader.hpp"
#include "platform/target.hpp"
#include "updater/service.hpp"

namespace {

using namespace tolvik;

commands::Reply answer(updater::Updater& service, std::string_view name, std::string_view text) {
  auto parsed = json::parse(text.empty() ? "{}" : text);
  if (!parsed) return commands::Reply::failure("invalid JSON arguments: " + parsed.error().text());
  auto reply = headless::answer_updater(service, name, *parsed);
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
    headless::write_reply(answer(service, name, args));
  }
  // Packages left at the end are deleted with the service.
  return 0;
}
