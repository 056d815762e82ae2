// The command thread: the page's commands, and work posted for them, run here one at a time in
// the order they came, each to its end before the next starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvik::commands {

// The largest request the program reads; a larger one is refused before it is read.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{256} << 20;

class CommandQueue {
 public:
  CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;
  // Runs what is still queued, then joins the thread.
  ~CommandQueue();

  // Queues `task` after those posted before it. Any thread. Before start() tasks only wait.
  void post(std::function<void()> task);
  // Starts the thread; tasks posted before run now, in order.
  void start();
  // Returns once every task posted before the call has run (the queue must be started).
  void wait_idle();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tolvik::commands
