/*
 * Turns the program's arguments into a CommandLine and at once answers those that end the program.
 * parse_command_line walks the arguments in order: the automation flag only sets a field, while
 * the first help, version or unknown argument stops the walk. read_command_line skips argv[0] and
 * returns only for Run; the other requests print and exit before anything starts.
 */
#include "app/command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.hpp"
#include "program_version.hpp"

namespace tolvik::app {

CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::string_view arg : args) {
    if (arg == kAutomationFlag) {
      line.automation = true;
    } else if (arg == "--help" || arg == "-h") {
      line.request = CommandLine::Request::Help;
      return line;
    } else if (arg == "--version") {
      line.request = CommandLine::Request::Version;
      return line;
    } else {
      line.request = CommandLine::Request::Wrong;
      // Later arguments are never read: "--automation --x --help" gives Wrong with "--x", and
      // automation stays true.
      line.wrong = arg;
      return line;
    }
  }
  return line;
}

std::string usage() {
  return std::string("Usage: tolvik [") + kAutomationFlag +
         "]\n"
         "Starts 拓序客 Tolvik: its window and its tray icon. A second start with the same data\n"
         "folder brings the running program's window to the front.\n"
         "\n"
         "  --automation  let WebKit's WebDriver drive the program (browserName \"tolvik\")\n"
         "  -h, --help    print this help and exit\n"
         "  --version     print the version and exit\n";
}

CommandLine read_command_line(int argc, char** argv) {
  // With argc 0 the range starts at argv itself and is empty.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine line = parse_command_line(args);
  switch (line.request) {
    case CommandLine::Request::Run:
      return line;
    case CommandLine::Request::Help:
      std::fputs(usage().c_str(), stdout);
      break;
    case CommandLine::Request::Version:
      std::printf("Tolvik %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      break;
    case CommandLine::Request::Wrong:
      std::fprintf(stderr, "tolvik: unrecognised argument '%s'\n%s", line.wrong.c_str(),
                   usage().c_str());
      std::fflush(stderr);
      std::exit(2);
  }
  // Help and version break out of the switch to here, so standard output is flushed before the
  // exit with code 0.
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace tolvik::app
