#include "support/invoke.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace tolvik::testing {

namespace {

struct Child {
  pid_t pid;
  int in, out, err;  // our ends of its standard input, output and error
};

// Starts the program with its standard streams on pipes.
Child spawn(const InvokeOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) std::abort();
  std::string program = options.program.empty() ? TOLVIK_INVOKE_PATH : options.program;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      ::close(fd);
    }
    for (const auto& [k, v] : options.env) {
      if (v.empty()) {
        ::unsetenv(k.c_str());
      } else {
        ::setenv(k.c_str(), v.c_str(), 1);
      }
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = options.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

}  // namespace

InvokeResult run_invoke(const InvokeOptions& options) {
  Child child = spawn(options);

  InvokeResult result;
  std::size_t written = 0;
  int in_fd = child.in;
  if (options.input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({child.out, POLLIN, 0});
    if (err_open) fds.push_back({child.err, POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), 60000) <= 0) break;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 || written == options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == child.out ? out_open : err_open) = false;
      } else {
        (p.fd == child.out ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(child.out);
  ::close(child.err);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  return result;
}

InvokeResult invoke_lines(const std::string& home, const std::string& input) {
  InvokeOptions o;
  o.input = input;
  o.env = {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"TOLVIK_LOG", ""}};
  return run_invoke(o);
}

}  // namespace tolvik::testing

namespace tolvik::testing {

InvokeSession::InvokeSession(const InvokeOptions& options) {
  Child child = spawn(options);
  pid_ = child.pid;
  in_ = child.in;
  out_ = child.out;
  err_ = child.err;
}

InvokeOptions InvokeSession::options_for(const std::string& home) {
  InvokeOptions o;
  o.env = {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"TOLVIK_LOG", ""}};
  return o;
}

InvokeSession::~InvokeSession() {
  if (!finished_) (void)finish();
}

void InvokeSession::send(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::size_t done = 0;
  while (in_ >= 0 && done < text.size()) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what is available within `timeout`; false when the output has ended.
bool InvokeSession::fill(std::chrono::milliseconds timeout) {
  char buf[65536];
  std::vector<pollfd> fds;
  if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
  if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
  if (fds.empty()) return false;
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return out_ >= 0;
  for (auto& p : fds) {
    if (!p.revents) continue;
    ssize_t n = ::read(p.fd, buf, sizeof buf);
    int& fd = p.fd == out_ ? out_ : err_;
    if (n <= 0) {
      ::close(fd);
      fd = -1;
    } else {
      (p.fd == out_ ? pending_ : err_text_).append(buf, static_cast<std::size_t>(n));
    }
  }
  return out_ >= 0;
}

std::optional<std::string> InvokeSession::next_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(left)) {
      if (pending_.find('\n') != std::string::npos) continue;
      return std::nullopt;
    }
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
  if (finished_) return result;
  finished_ = true;
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  while (fill(std::chrono::seconds(60))) {
  }
  while (err_ >= 0) fill(std::chrono::seconds(60));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = pending_;
  result.err = err_text_;
  std::istringstream lines(pending_);
  for (std::string l; std::getline(lines, l);) result.lines.push_back(l);
  return result;
}

}  // namespace tolvik::testing
