#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/error.hpp"

namespace tolvik::platform {

std::string error_message(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  std::string msg = ::strerror_r(code, buf, sizeof buf);
  while (!msg.empty() &&
         (msg.back() == ' ' || msg.back() == '\n' || msg.back() == '\r' || msg.back() == '\t')) {
    msg.pop_back();
  }
  return msg;
}

std::string IoError::text() const {
  if (code == 0) return description;
  return fmt::format("{} (os error {})", error_message(code), code);
}

IoError last_error() { return IoError{errno, {}}; }
IoError io_error(int code) { return IoError{code, {}}; }
IoError io_error(std::string description) { return IoError{0, std::move(description)}; }

}  // namespace tolvik::platform
