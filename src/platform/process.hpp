// Child processes: run a program with arguments handed over whole (no shell), its standard
// input given and its standard output and error captured, at once or as they come; or become
// another program (the program starting itself anew after an update).
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace tolvik::platform {

struct ProcessOutput {
  int exit_code = -1;  // the exit status; 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

struct ProcessOptions {
  using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Changes to this process's environment: a value sets the variable, nullopt removes it.
  EnvChanges env;
  std::string cwd;    // the child's working folder; empty: this process's
  std::string input;  // its whole standard input (run_process only)
};

// A started child whose standard input, output and error are pipes of ours: input is sent and
// output gathered while it runs. Neither copied nor moved; the destructor closes its input,
// and waits for it when wait() was not called.
class ChildProcess {
 public:
  // Starts `program` (a bare name is looked up on PATH, a path is used as it is); fails when it
  // cannot be started (also when `options.cwd` cannot be entered). `options.input` is ignored.
  [[nodiscard]] static std::expected<std::unique_ptr<ChildProcess>, IoError> start(
      const std::string& program, const std::vector<std::string>& args,
      const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Queues bytes for its standard input; they are written while pump() waits.
  void send(std::string_view data);
  // Its standard input ends once the queued bytes are written.
  void close_input();
  // Waits up to `timeout` (negative: without limit) for output or room for input, and moves
  // what it can. Returns false once its output and error have both ended.
  bool pump(std::chrono::milliseconds timeout);
  // What it wrote so far and was not taken; callers may erase what they have used.
  [[nodiscard]] std::string& out() { return out_; }
  [[nodiscard]] std::string& err() { return err_; }
  [[nodiscard]] bool out_open() const { return out_fd_ >= 0; }
  // Waits for its end: its exit status, or 128 + the signal number that ended it.
  int wait();

 private:
  ChildProcess() = default;
  void write_input();

  int pid_ = -1;  // the system's process id
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string input_, out_, err_;
  std::size_t input_done_ = 0;
  bool close_after_input_ = false;
  std::optional<int> exit_code_;
};

// Starts `program` as ChildProcess::start does, feeds it `options.input`, waits for it to end
// and returns what it wrote; fails when it cannot be started.
[[nodiscard]] std::expected<ProcessOutput, IoError> run_process(
    const std::string& program, const std::vector<std::string>& args,
    const ProcessOptions& options = {});

// The arguments this process was started with, after the program's own name; empty when the
// system cannot tell.
[[nodiscard]] std::vector<std::string> own_arguments();

// Replaces this process with `program` (a path) run with `args` and this process's
// environment; returns only when that fails, with the error.
[[nodiscard]] IoError exec_program(const std::string& program,
                                   const std::vector<std::string>& args);

}  // namespace tolvik::platform
