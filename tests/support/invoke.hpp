// Runs tolvik-invoke as a child process with chosen input, environment and working folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolvik::testing {

struct InvokeResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines;  // standard output split into lines
};

struct InvokeOptions {
  std::vector<std::string> args;                         // after the program name
  std::string input;                                     // standard input
  std::vector<std::pair<std::string, std::string>> env;  // set (empty value: unset)
  std::string cwd;                                       // empty: inherit
  std::string program;                                   // empty: the built tolvik-invoke
};

InvokeResult run_invoke(const InvokeOptions& options);

// Convenience: requests on standard input, HOME pointed at `home`.
InvokeResult invoke_lines(const std::string& home, const std::string& input);

}  // namespace tolvik::testing
