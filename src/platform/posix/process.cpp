/*
 * Starts a child program with its standard input, output and error on pipes. start spawns it and
 * keeps the parent's ends. send queues input that write_input pushes through the non-blocking
 * input pipe as far as the pipe takes it. pump waits on the outputs and on pending input, and
 * appends what arrives to out_ and err_. wait closes the input and reaps the child, and
 * run_process calls them in the needed order: queue the input, ask for its end, pump until both
 * outputs close, then wait.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/own_files.hpp"
#include "platform/posix/native_path.hpp"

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

// Texts as the spawn and exec calls take them (a list ending in a null pointer), owning them.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> text) : text_(std::move(text)) {
    for (auto& t : text_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  // A copy would hold pointers into the other object's strings, so a CStrings is only ever built
  // in place.
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

// The program's name and its arguments.
CStrings argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> text{program};
  text.insert(text.end(), args.begin(), args.end());
  return CStrings(std::move(text));
}

// The environment a child gets: this process's with `changes` applied, in their order.
CStrings envp_of(const ProcessOptions::EnvChanges& changes) {
  std::vector<std::string> text;
  for (char** e = environ; *e; ++e) text.emplace_back(*e);
  for (const auto& [name, value] : changes) {
    // Drops every existing entry for the name, matching only the exact name before '=': a change
    // to PATH removes "PATH=/bin" but keeps "PATHX=1".
    std::erase_if(text, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    // A name without a value is only removed; with several changes to one name, the last wins.
    if (value) text.push_back(name + "=" + *value);
  }
  return CStrings(std::move(text));
}

// Writes to a pipe whose reader may be gone without this process getting SIGPIPE: the signal
// is held for this thread and, when the write raised it, taken before it is let through.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending before this write is not this write's, and is left to be delivered.
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    timespec zero{0, 0};
    // A zero timeout takes the one signal the failed write raised without waiting; the call is
    // retried only when interrupted.
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Restored because the signal calls in between may overwrite errno, which callers read.
  errno = saved;
  return n;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, IoError> ChildProcess::start(
    const std::string& program, const std::vector<std::string>& args,
    const ProcessOptions& options) {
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
  // The child's ends become its descriptors 0, 1 and 2. The copies made by dup2 do not inherit
  // close-on-exec, while the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, posix::native_path(options.cwd));

  CStrings argv = argv_of(program, args);
  CStrings envp = envp_of(options.env);
  pid_t pid = 0;
  // A name without a slash is looked up along PATH by posix_spawnp; one with a slash is used as
  // given.
  bool bare = program.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, posix::native_path(program), &actions, nullptr, argv.get(),
                                 envp.get())
                : ::posix_spawn(&pid, posix::native_path(program), &actions, nullptr, argv.get(),
                                envp.get());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends at once, else reading output would never see end-of-file
  // when the child exits.
  close_all({in[0], out[1], err[1]});
  if (rc != 0) {
    close_all({in[1], out[0], err[0]});
    // The spawn calls return the error number instead of setting errno.
    return std::unexpected(io_error(rc));
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->pid_ = pid;
  child->in_fd_ = in[1];
  child->out_fd_ = out[0];
  child->err_fd_ = err[0];
  // Only the input end is non-blocking: writes must not stall while the child is busy, and reads
  // happen only after poll reports data.
  set_nonblocking(child->in_fd_);
  return child;
}

ChildProcess::~ChildProcess() {
  close_all({in_fd_, out_fd_, err_fd_});
  // Reaps a child not yet waited for, blocking until it exits, so none is left as a zombie.
  if (!exit_code_) (void)wait();
}

void ChildProcess::send(std::string_view data) {
  if (in_fd_ < 0) return;
  input_.append(data);
  write_input();
}

void ChildProcess::close_input() {
  close_after_input_ = true;
  write_input();
}

// Writes what the pipe takes now; closes the input when all is written and its end was asked
// for, or when the child no longer reads it.
void ChildProcess::write_input() {
  while (in_fd_ >= 0 && input_done_ < input_.size()) {
    ssize_t n =
        write_without_sigpipe(in_fd_, input_.data() + input_done_, input_.size() - input_done_);
    if (n > 0) {
      input_done_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A zero write or any other failure, such as EPIPE from a child that stopped reading, ends the
    // input for good.
    close_all({in_fd_});
    in_fd_ = -1;
  }
  // The buffer is freed only once all of it went out, so queued text is kept while the pipe is
  // full.
  if (input_done_ == input_.size()) {
    input_.clear();
    input_done_ = 0;
    if (close_after_input_ && in_fd_ >= 0) {
      close_all({in_fd_});
      in_fd_ = -1;
    }
  }
}

bool ChildProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[3];
  nfds_t n = 0;
  if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  // With both outputs closed there is nothing to wait for, and pending input is no longer pushed.
  if (n == 0) return false;
  if (in_fd_ >= 0 && !input_.empty()) fds[n++] = {in_fd_, POLLOUT, 0};
  int wait_ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
  int ready = ::poll(fds, n, wait_ms);
  // An interrupted poll leaves ready at -1, so nothing is read and true is returned for another
  // round.
  if (ready < 0 && errno != EINTR) {
    // Nothing more can be learnt from these pipes.
    close_all({out_fd_, err_fd_});
    out_fd_ = err_fd_ = -1;
    return false;
  }
  char buf[65536];
  for (nfds_t i = 0; ready > 0 && i < n; ++i) {
    // revents also reports hang-up and errors; the read then returns 0 or fails, and that output
    // is closed.
    if (!fds[i].revents) continue;
    if (fds[i].fd == in_fd_) {
      write_input();
      continue;
    }
    // References to the member, so closing here marks out_fd_ or err_fd_ as -1 for later calls.
    int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
    std::string& text = fds[i].fd == out_fd_ ? out_ : err_;
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close_all({fd});
      fd = -1;
    } else {
      text.append(buf, static_cast<std::size_t>(got));
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

int ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (in_fd_ >= 0) {
    close_all({in_fd_});
    in_fd_ = -1;
  }
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // A normal exit gives its status and a signal gives 128 plus its number (SIGKILL, 9, gives 137).
  // A failed waitpid gives -1.
  exit_code_ = got < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *exit_code_;
}

std::expected<ProcessOutput, IoError> run_process(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const ProcessOptions& options) {
  auto child = ChildProcess::start(program, args, options);
  if (!child) return std::unexpected(child.error());
  auto& c = **child;
  c.send(options.input);
  c.close_input();
  // A negative timeout lets each pump block until a pipe is ready; the loop ends when both outputs
  // reach end-of-file or fail.
  while (c.pump(std::chrono::milliseconds(-1))) {
  }
  ProcessOutput result;
  result.exit_code = c.wait();
  result.out = std::move(c.out());
  result.err = std::move(c.err());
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
    // For "prog\0-v\0x\0" the entries are "prog", "-v" and "x". The last NUL ends the loop, since
    // start then equals the size.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

IoError exec_program(const std::string& program, const std::vector<std::string>& args) {
  CStrings argv = argv_of(program, args);
  ::execv(posix::native_path(program), argv.get());
  // execv only returns on failure, and the program is not searched along PATH.
  return last_error();
}

}  // namespace tolvik::platform
