// The program's command line: --help, --version and the automation flag.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvik::app {

struct CommandLine {
  enum class Request { Run, Help, Version, Wrong };
  Request request = Request::Run;
  bool automation = false;  // let WebDriver drive the program
  std::string wrong;        // the argument that is not an option of the program
};

// Reads the arguments after the program's name, in order; the first --help, --version or
// unknown argument decides.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> args);

// The options of `tolvik`, for --help and a wrong argument.
[[nodiscard]] std::string usage();

// Answers --help and --version on standard output (exit 0) and a wrong argument with the usage on
// standard error (exit 2), before anything starts; returns what the program runs with otherwise.
[[nodiscard]] CommandLine read_command_line(int argc, char** argv);

}  // namespace tolvik::app
