// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: a free port, one connection at a
// time on its own thread, a bounded number of requests, canned responses per path (with or
// without a length header, redirects, a body that stalls until the client gives up, one that
// trickles in a byte at a time, or a large one made as it is sent and never held).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace tolvik::testing {

struct CannedResponse {
  CannedResponse(int status, std::string body) : status(status), body(std::move(body)) {}
  static CannedResponse redirect(std::string to) {
    CannedResponse r(302, "");
    r.location = std::move(to);
    return r;
  }
  // The body ends when the connection closes.
  CannedResponse without_length() && {
    send_length = false;
    return std::move(*this);
  }
  // Sends `n` bytes of the body, then nothing until the client gives up.
  CannedResponse stalling_after(std::size_t n) && {
    stall_after = n;
    return std::move(*this);
  }
  // Sends the body one byte every `pause`, until it ends or the client gives up.
  CannedResponse trickling(std::chrono::milliseconds pause) && {
    byte_pause = pause;
    return std::move(*this);
  }
  // A body of `blocks` copies of pattern_block(), made as it is sent.
  static CannedResponse pattern(std::size_t blocks) {
    CannedResponse r(200, "");
    r.pattern_blocks = blocks;
    return r;
  }
  // 64 KiB of a fixed pattern.
  static const std::string& pattern_block() {
    static const std::string block = [] {
      std::string b(std::size_t{1} << 16, '\0');
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xff);
      return b;
    }();
    return block;
  }

  int status;
  std::string body;
  std::string location;
  bool send_length = true;
  std::size_t stall_after = std::string::npos;
  std::chrono::milliseconds byte_pause{0};
  std::size_t pattern_blocks = 0;
};

class FeedServer {
 public:
  static constexpr int kMaxRequests = 32;

  FeedServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FeedServer() {
    char c = 0;
    (void)!::write(stop_[1], &c, 1);
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  void route(const std::string& path, CannedResponse response) {
    std::lock_guard l(mutex_);
    routes_.insert_or_assign(path, std::move(response));
  }
  [[nodiscard]] std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }
  [[nodiscard]] int requests() const { return requests_; }
  // How many requests asked for `path`.
  [[nodiscard]] int requests(const std::string& path) {
    std::lock_guard l(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }

 private:
  // Waits for `fd` to be readable; false when the server is stopping or after 5 s.
  bool wait_readable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(fds, 2, 5000) > 0 && !(fds[1].revents & POLLIN) && fds[0].revents;
  }

  void serve() {
    while (requests_ < kMaxRequests && wait_readable(listen_)) {
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++requests_;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      if (!wait_readable(client)) return;
      ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    auto first = request.find(' ');
    auto second = request.find(' ', first + 1);
    std::string path = request.substr(first + 1, second - first - 1);
    CannedResponse r(404, "not found");
    {
      std::lock_guard l(mutex_);
      ++hits_[path];
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string head = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\n", r.status);
    const std::size_t length = r.pattern_blocks
                                   ? r.pattern_blocks * CannedResponse::pattern_block().size()
                                   : r.body.size();
    if (r.send_length) head += fmt::format("Content-Length: {}\r\n", length);
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += "\r\n";
    std::string_view body = r.body;
    if (r.stall_after != std::string::npos) body = body.substr(0, r.stall_after);
    if (!send_all(client, head)) return;
    if (r.pattern_blocks) {
      for (std::size_t i = 0; i < r.pattern_blocks; ++i) {
        if (!send_all(client, CannedResponse::pattern_block())) return;
      }
      return;
    }
    if (r.byte_pause.count() > 0) {
      // The pause is the poll's wait, cut short when the server stops.
      for (char c : body) {
        pollfd stop = {stop_[0], POLLIN, 0};
        if (::poll(&stop, 1, static_cast<int>(r.byte_pause.count())) != 0) return;
        if (!send_all(client, std::string_view(&c, 1))) return;
      }
      return;
    }
    if (!send_all(client, body)) return;
    if (r.stall_after != std::string::npos) {
      // Hold the connection open without sending until the client leaves or the test ends.
      while (wait_readable(client) && ::read(client, buf, sizeof buf) > 0) {
      }
    }
  }

  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  int listen_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> requests_ = 0;
  std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace tolvik::testing
