// Child processes: run a program with arguments handed over whole (no shell), an empty standard
// input, and its standard output and error captured; or start one and leave it running (the
// program starting itself anew after an update).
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

// Starts `program` (a path) with `args`, this process's environment and standard streams, and
// does not wait for it; returns its process id, or the error when it cannot be started.
[[nodiscard]] std::expected<int, IoError> start_detached(const std::string& program,
                                                         const std::vector<std::string>& args);

// The system's registry tool: the full path of reg.exe in the system folder on Windows, never
// looked up through PATH or the current folder. Here, where no registry exists, the name "reg"
// found on PATH.
[[nodiscard]] std::string registry_tool();

}  // namespace tolvik::platform
