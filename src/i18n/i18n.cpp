/*
 * Keeps one process-wide language string behind a mutex, so it may be set and read from any
 * thread; reading returns a copy.
 */
#include "i18n/i18n.hpp"

#include <mutex>

namespace tolvik::i18n {

namespace {

struct Current {
  std::mutex mutex;
  std::string language = "zh-CN";
};

Current& current() {
  static Current c;
  return c;
}

}  // namespace

void set_current_language(std::string language) {
  auto& c = current();
  std::lock_guard l(c.mutex);
  c.language = std::move(language);
}

std::string current_language() {
  auto& c = current();
  std::lock_guard l(c.mutex);
  return c.language;
}

}  // namespace tolvik::i18n
