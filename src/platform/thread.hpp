// A thread with a stack of a given size, run to its end before the caller goes on.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>

#include "platform/error.hpp"

namespace tolvik::platform {

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it; fails when
// the thread cannot be created.
[[nodiscard]] std::expected<void, IoError> run_on_thread(std::size_t stack_size,
                                                         const std::function<void()>& body);

}  // namespace tolvik::platform
