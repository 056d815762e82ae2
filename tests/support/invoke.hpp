// Runs tolvik-invoke as a child process with chosen input, environment and working folder.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace tolvik::testing {

struct InvokeResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> lines;     // standard output split into lines, progress lines apart
  std::vector<std::string> progress;  // "event tolvik://progress …" lines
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

// A running tolvik-invoke whose standard input stays open: requests are sent one by one and
// its output lines (replies and events) read as they come.
class InvokeSession {
 public:
  explicit InvokeSession(const InvokeOptions& options);
  // Convenience: HOME pointed at `home`, as invoke_lines does.
  static InvokeOptions options_for(const std::string& home);
  ~InvokeSession();
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  // Writes one request line.
  void send(std::string_view line);
  // The next output line; nullopt when none comes within `timeout` or the output ended.
  std::optional<std::string> next_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends a request and returns the next line that is not an event (its reply).
  std::optional<std::string> request(std::string_view line);
  // request() for tests that compare replies: "" when none came.
  std::string call(std::string_view line) { return request(line).value_or(""); }
  // Closes standard input, reads the rest and waits for the exit; `lines` holds what was not
  // read through next_line yet.
  InvokeResult finish();

  // Event lines seen by request() while it waited for a reply.
  std::vector<std::string> skipped_events;

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  bool finished_ = false;
};

}  // namespace tolvik::testing
