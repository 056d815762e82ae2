#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/own_files.hpp"

extern char** environ;

namespace tolvik::platform {

namespace {

// Both ends close on exec; the child gets its copies through dup2 in the file actions.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

// The program's name and arguments as the spawn call takes them, owning their text.
class Argv {
 public:
  Argv(const std::string& program, const std::vector<std::string>& args) : text_(args) {
    text_.insert(text_.begin(), program);
    for (auto& a : text_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace

std::expected<ProcessOutput, IoError> run_process(const std::string& program,
                                                  const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  if (!make_pipe(in)) return std::unexpected(last_error());
  if (!make_pipe(out)) {
    IoError e = last_error();
    close_all({in[0], in[1]});
    return std::unexpected(e);
  }
  if (!make_pipe(err)) {
    IoError e = last_error();
    close_all({in[0], in[1], out[0], out[1]});
    return std::unexpected(e);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  Argv argv(program, args);
  pid_t pid = 0;
  bool bare = program.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.get(), environ)
                : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.get(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's standard input is empty: our end closes at once.
  close_all({in[0], in[1], out[1], err[1]});
  if (rc != 0) {
    close_all({out[0], err[0]});
    return std::unexpected(io_error(rc));
  }

  ProcessOutput result;
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      bool is_out = fds[i].fd == out[0];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  close_all({out[0], err[0]});

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> own_arguments() {
  auto text = read_whole_file("/proc/self/cmdline");
  std::vector<std::string> args;
  if (!text) return args;
  // NUL-terminated entries; the first is the program's name.
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    args.emplace_back(*text, start, end - start);
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::expected<int, IoError> start_detached(const std::string& program,
                                           const std::vector<std::string>& args) {
  Argv argv(program, args);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.get(), environ);
  if (rc != 0) return std::unexpected(io_error(rc));
  return static_cast<int>(pid);
}

std::string registry_tool() { return "reg"; }

}  // namespace tolvik::platform
