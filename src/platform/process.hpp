// Child processes: run a program with arguments handed over whole (no shell), an empty standard
// input, and its standard output and error captured; or become another program (the program
// starting itself anew after an update).
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace tolvik::platform {

struct ProcessOutput {
  int exit_code = -1;  // the exit status; 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Starts `program` (a bare name is looked up on PATH, a path is used as it is), waits for it to
// end and returns what it wrote; fails when it cannot be started.
[[nodiscard]] std::expected<ProcessOutput, IoError> run_process(
    const std::string& program, const std::vector<std::string>& args);

// The arguments this process was started with, after the program's own name; empty when the
// system cannot tell.
[[nodiscard]] std::vector<std::string> own_arguments();

// Replaces this process with `program` (a path) run with `args` and this process's
// environment; returns only when that fails, with the error.
[[nodiscard]] IoError exec_program(const std::string& program,
                                   const std::vector<std::string>& args);

// The system's registry tool: the full path of reg.exe in the system folder on Windows, never
// looked up through PATH or the current folder. Here, where no registry exists, the name "reg"
// found on PATH.
[[nodiscard]] std::string registry_tool();

}  // namespace tolvik::platform
