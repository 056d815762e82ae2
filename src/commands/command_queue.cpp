/*
 * Runs posted tasks in FIFO order on one worker thread; the destructor sets stopping_ and wakes a
 * started loop, which drains the queue before exiting.
 */
#include "commands/command_queue.hpp"

#include <future>

namespace tolvik::commands {

CommandQueue::~CommandQueue() {
  {
    std::lock_guard l(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommandQueue::post(std::function<void()> task) {
  {
    std::lock_guard l(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void CommandQueue::start() {
  std::lock_guard l(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void CommandQueue::wait_idle() {
  std::promise<void> done;
  auto reached = done.get_future();
  // This task runs after all earlier ones, so its promise marks them done.
  post([&done] { done.set_value(); });
  reached.wait();
}

void CommandQueue::loop() {
  std::unique_lock l(mutex_);
  while (true) {
    ready_.wait(l, [&] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocking around the task lets it post more work without deadlock.
    l.unlock();
    task();
    l.lock();
  }
}

}  // namespace tolvik::commands
