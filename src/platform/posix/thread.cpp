/*
 * Runs a function on a new thread with a chosen stack size and waits for it to finish.
 */
#include "platform/thread.hpp"

#include <pthread.h>

namespace tolvik::platform {

std::expected<void, IoError> run_on_thread(std::size_t stack_size,
                                           const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(io_error(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
          (*static_cast<const std::function<void()>*>(p))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(io_error(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tolvik::platform
