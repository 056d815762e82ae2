/*
 * Starts tolvik-invoke, or a chosen program, as a child process and gathers what it writes.
 * run_invoke sends all input at once and closes it. collect then pumps the output until it ends,
 * waits for the exit and sorts standard output into reply lines and progress lines. InvokeSession
 * keeps the input open. next_line takes lines straight out of the child's output buffer, and
 * request skips event lines. finish closes the input and collects whatever was not read yet.
 */
#include "support/invoke.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tolvik::testing {

namespace {

// The output's lines, with the batches' progress lines apart: they come and go with timing.
void split_lines(InvokeResult& result) {
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    (line.starts_with("event tolvik://progress ") ? result.progress : result.lines)
        .push_back(std::move(line));
  }
}

std::unique_ptr<platform::ChildProcess> start(const InvokeOptions& options) {
  platform::ProcessOptions o;
  for (const auto& [name, value] : options.env) {
    // An empty value becomes nullopt, which unsets the variable, so the empty XDG_DATA_HOME and
    // TOLVIK_LOG from options_for are removed rather than set to "".
    o.env.emplace_back(name, value.empty() ? std::nullopt : std::optional(value));
  }
  o.cwd = options.cwd;
  auto child = platform::ChildProcess::start(
      options.program.empty() ? TOLVIK_INVOKE_PATH : options.program, options.args, o);
  if (!child) std::abort();
  return std::move(*child);
}

// Reads the rest of the output once the input is closed, and waits for the exit. A race the
// child's ThreadSanitizer found fails the test even where the test reads no exit code.
InvokeResult collect(platform::ChildProcess& child) {
  // pump is called until it returns false, with each call waiting up to 60 seconds, before the
  // exit code is taken.
  while (child.pump(std::chrono::seconds(60))) {
  }
  InvokeResult result;
  result.exit_code = child.wait();
  result.out = std::move(child.out());
  result.err = std::move(child.err());
  split_lines(result);
  if (result.err.find("WARNING: ThreadSanitizer:") != std::string::npos) {
    ADD_FAILURE() << result.err;
  }
  return result;
}

}  // namespace

InvokeResult run_invoke(const InvokeOptions& options) {
  auto child = start(options);
  child->send(options.input);
  child->close_input();
  return collect(*child);
}

InvokeResult invoke_lines(const std::string& home, const std::string& input) {
  InvokeOptions o = InvokeSession::options_for(home);
  o.input = input;
  return run_invoke(o);
}

InvokeSession::InvokeSession(const InvokeOptions& options) : child_(start(options)) {}

InvokeOptions InvokeSession::options_for(const std::string& home) {
  InvokeOptions o;
  o.env = {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"TOLVIK_LOG", ""}};
  return o;
}

InvokeSession::~InvokeSession() {
  if (!finished_) (void)finish();
}

void InvokeSession::send(std::string_view line) {
  child_->send(line);
  child_->send("\n");
}

std::optional<std::string> InvokeSession::next_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // pending is the child's own output buffer, so the lines taken here are gone from what finish
  // later returns.
  std::string& pending = child_->out();
  while (true) {
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Buffered lines are handed out first; only after that does a spent deadline or closed output
    // end the wait.
    if (left.count() <= 0 || !child_->out_open()) return std::nullopt;
    child_->pump(left);
  }
}

std::optional<std::string> InvokeSession::request(std::string_view line) {
  send(line);
  while (auto next = next_line()) {
    if (!next->starts_with("event ")) return next;
    skipped_events.push_back(*next);
  }
  return std::nullopt;
}

InvokeResult InvokeSession::finish() {
  InvokeResult result;
  // A second finish, including the destructor's after an explicit call, returns a default result
  // with exit_code -1.
  if (finished_) return result;
  finished_ = true;
  child_->close_input();
  return collect(*child_);
}

}  // namespace tolvik::testing
