// I/O errors as the system reports them, and their text "message (os error N)".
#pragma once

#include <string>

namespace tolvik::platform {

// What went wrong, for callers that decide by it; the same on every system.
enum class ErrorKind {
  NotFound,          // nothing at the path, or a folder on the way is missing
  AlreadyExists,     // something stands where a new entry was to go
  PermissionDenied,  // not allowed, whoever asks
  NotADirectory,     // a file where a folder was wanted
  IsADirectory,      // a folder where a file was wanted
  Interrupted,       // a signal came first; trying again may work
  Other,             // anything else, and an error without a system code
};

struct IoError {
  int code = 0;             // the system's error code; 0 when there is none
  std::string description;  // used when there is no code

  [[nodiscard]] ErrorKind kind() const;

  // "No such file or directory (os error 2)", or the description alone without a code.
  [[nodiscard]] std::string text() const;
};

// An error of `kind` with the system's code for it, as the system itself would report it
// (for tests and for fakes of platform calls).
[[nodiscard]] IoError io_error(ErrorKind kind);

// The error of the last failed system call (errno).
[[nodiscard]] IoError last_error();
[[nodiscard]] IoError io_error(int code);
[[nodiscard]] IoError io_error(std::string description);

// The system's message for an error code, trailing white space removed.
[[nodiscard]] std::string error_message(int code);

}  // namespace tolvik::platform
