// tolvik-invoke: a headless front for the command dispatcher.
//
//   tolvik-invoke                      requests on standard input, one per line
//   tolvik-invoke COMMAND [ARGS_JSON]  one request; exit 0 for ok, 1 for err
//
// A request is a command name, optionally followed by one blank and the arguments as JSON
// text (none means {}). Each request gets exactly one line: "ok " + the compact reply, or
// "err " + the failure as a JSON string. Events come as "event NAME PAYLOAD" lines.
//
// Besides the commands, the framework services that need no window answer by the bridge's
// names: "plugin:app|version", "plugin:updater|check", "plugin:updater|download",
// "plugin:updater|install" and "plugin:resources|close". A request's channel is the argument
// "channel" (a number); its messages come as "channel ID MESSAGE" lines before the reply.
//
// Input is read on a thread of its own; the requests run one at a time, in order, on the
// command thread, and their replies come in that order. `cancel_batch` is answered at once, while
// the batch it stops still runs. A request line over 256 MiB is refused unread.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "commands/command_queue.hpp"
#include "commands/dispatcher.hpp"
#include "json/json.hpp"
#include "lines.hpp"
#include "platform/line_reader.hpp"
#include "platform/memory.hpp"
#include "program_version.hpp"
#include "startup/command_table.hpp"
#include "startup/startup.hpp"
#include "updater/service.hpp"

namespace {

using namespace tolvik;

using headless::write_line;
using headless::write_reply;

class InvokeApp final : public commands::AppHandle {
 public:
  using AppHandle::AppHandle;
  // Work for the command thread; without one (a single request) it runs at once.
  void post(std::function<void()> task) override {
    if (queue_) {
      queue_->post(std::move(task));
    } else {
      task();
    }
  }
  void use_queue(commands::CommandQueue& queue) { queue_ = &queue; }

  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::string line = "event ";
    line += event;
    line += ' ';
    line += json::dump(payload);
    write_line(line);
  }

 private:
  commands::CommandQueue* queue_ = nullptr;
};

// The update service with the settings built into the program.
updater::Updater& the_updater() {
  static updater::Updater instance(updater::build_settings());
  return instance;
}

// The services that need no window; nullopt for any other name (download_and_install is the
// window's alone).
std::optional<commands::Reply> answer_service(std::string_view name, const json::Value& args) {
  if (name == "plugin:app|version") {
    return commands::Reply::success(json::dump(std::string(updater::kCurrentVersion)));
  }
  if (name == updater::kDownloadAndInstall) return std::nullopt;
  return headless::answer_updater(the_updater(), name, args);
}

// Runs one request line; returns whether it succeeded.
bool run_request(commands::AppHandle& app, std::string_view name, std::string_view args_text,
                 bool has_args) {
  if (name.starts_with("plugin:")) {
    json::Value args = json::Value::object();
    if (has_args) {
      auto parsed = json::parse(args_text);
      if (!parsed) {
        write_reply(commands::Reply::failure("invalid JSON arguments: " + parsed.error().text()));
        return false;
      }
      args = std::move(*parsed);
    }
    if (auto service = answer_service(name, args)) {
      write_reply(*service);
      return service->ok;
    }
  }
  auto reply =
      commands::dispatch_text(startup::command_table(), name, has_args ? args_text : "{}", app);
  write_reply(reply);
  return reply.ok;
}

constexpr const char* kUsage =
    "usage: tolvik-invoke [COMMAND [ARGS_JSON]]\n"
    "Answers the program's commands without a window: one request from the arguments (exit 0\n"
    "for ok, 1 for err), or requests on standard input, one per line (a command name, then\n"
    "optionally one blank and the arguments as JSON). Each gets one line: \"ok \" and the reply,\n"
    "or \"err \" and the failure.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// --help and --version answer at once; any other option, or too many arguments, is a mistake.
void answer_options(int argc, char** argv) {
  std::string_view first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && first == "--help") {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (argc == 2 && first == "--version") {
    std::printf("tolvik-invoke (Tolvik) %.*s\n", static_cast<int>(kVersion.size()),
                kVersion.data());
    std::exit(0);
  }
  if (argc > 3 || first.starts_with("-")) {
    std::fputs(kUsage, stderr);
    std::exit(2);
  }
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

// Runs one request line of the input.
void run_line(commands::AppHandle& app, std::string_view line) {
  auto blank = line.find(' ');
  if (blank == std::string_view::npos) {
    run_request(app, line, {}, false);
  } else {
    std::string_view rest = line.substr(blank + 1);
    run_request(app, line.substr(0, blank), rest, !is_blank(rest));
  }
}

std::string_view name_of(std::string_view line) { return line.substr(0, line.find(' ')); }

[[noreturn]] void finish(int code) {
  // Downloaded packages do not outlive the process.
  the_updater().release_all();
  startup::shutdown();
  std::fflush(stdout);
  // Watcher threads may still run; end the process without unwinding them.
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  answer_options(argc, argv);

  platform::prefer_huge_heap();
  startup::before_start();
  commands::StateRegistry registry;
  startup::register_states(registry);
  InvokeApp app(registry);
  if (auto ok = startup::setup(app); !ok) {
    std::fprintf(stderr, "%s%s\n", commands::kSetupFailed, ok.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }

  if (argc >= 2) {
    bool ok = run_request(app, argv[1], argc == 3 ? argv[2] : "", argc == 3);
    finish(ok ? 0 : 1);
  }

  commands::CommandQueue queue;
  app.use_queue(queue);
  queue.start();
  platform::LineReader lines(stdin);
  while (auto next = lines.next()) {
    std::string_view line = *next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank(line)) continue;
    if (line.size() > commands::kMaxRequestBytes) {
      queue.post([] {
        write_reply(commands::Reply::failure(fmt::format(
            "request refused: it is larger than {} MiB", commands::kMaxRequestBytes >> 20)));
      });
      continue;
    }
    if (startup::command_table().runs_at_once(name_of(line))) {
      run_line(app, line);
      continue;
    }
    // The reader's buffer is reused for the next line.
    queue.post([&app, line = std::string(line)] { run_line(app, line); });
  }
  queue.wait_idle();
  finish(0);
}
