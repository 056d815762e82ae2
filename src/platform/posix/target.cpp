/*
 * Names the system and processor this build targets, such as "linux-x86_64", with "unknown" for a
 * processor not listed.
 */
#include "platform/target.hpp"

namespace tolvik::platform {

std::string update_target() {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#elif defined(__i386__)
  constexpr const char* arch = "i686";
#elif defined(__arm__)
  constexpr const char* arch = "armv7";
#else
  constexpr const char* arch = "unknown";
#endif
#if defined(__APPLE__)
  return std::string("darwin-") + arch;
#else
  return std::string("linux-") + arch;
#endif
}

}  // namespace tolvik::platform
