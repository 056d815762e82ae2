/*
 * Turns system error numbers into readable messages and into the portable ErrorKind values. An
 * IoError carries either an errno value or, when its code is 0, a description of its own.
 * io_error(ErrorKind) picks one errno for each kind, and kind() maps that errno back, so the two
 * functions round-trip for every kind in the switch.
 */
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/error.hpp"

namespace tolvik::platform {

std::string error_message(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  std::string msg = ::strerror_r(code, buf, sizeof buf);
  // Messages may end in whitespace or a newline; these are trimmed so the text can sit inside
  // longer lines.
  while (!msg.empty() &&
         (msg.back() == ' ' || msg.back() == '\n' || msg.back() == '\r' || msg.back() == '\t')) {
    msg.pop_back();
  }
  return msg;
}

std::string IoError::text() const {
  // Code 0 marks an error built from a description, which has no system message.
  if (code == 0) return description;
  // For example, ENOENT gives "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", error_message(code), code);
}

ErrorKind IoError::kind() const {
  switch (code) {
    case ENOENT:
      return ErrorKind::NotFound;
    case EEXIST:
      return ErrorKind::AlreadyExists;
    case EACCES:
    case EPERM:
      return ErrorKind::PermissionDenied;
    case ENOTDIR:
      return ErrorKind::NotADirectory;
    case EISDIR:
      return ErrorKind::IsADirectory;
    case EINTR:
      return ErrorKind::Interrupted;
    default:
      return ErrorKind::Other;
  }
}

IoError io_error(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return io_error(ENOENT);
    case ErrorKind::AlreadyExists:
      return io_error(EEXIST);
    case ErrorKind::PermissionDenied:
      return io_error(EACCES);
    case ErrorKind::NotADirectory:
      return io_error(ENOTDIR);
    case ErrorKind::IsADirectory:
      return io_error(EISDIR);
    case ErrorKind::Interrupted:
      return io_error(EINTR);
    case ErrorKind::Other:
      break;
  }
  // ErrorKind::Other falls through to EIO, which kind() maps back to Other.
  return io_error(EIO);
}

// Reads errno at the moment of the call, so it must come straight after the failing call.
IoError last_error() { return IoError{errno, {}}; }
IoError io_error(int code) { return IoError{code, {}}; }
IoError io_error(std::string description) { return IoError{0, std::move(description)}; }

}  // namespace tolvik::platform
