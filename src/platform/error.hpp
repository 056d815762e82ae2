// I/O errors as the system reports them, and their text "message (os error N)".
#pragma once

#include <string>

namespace tolvik::platform {

struct IoError {
  int code = 0;             // the system's error code; 0 when there is none
  std::string description;  // used when there is no code

  // "No such file or directory (os error 2)", or the description alone without a code.
  [[nodiscard]] std::string text() const;
};

// The error of the last failed system call (errno).
[[nodiscard]] IoError last_error();
[[nodiscard]] IoError io_error(int code);
[[nodiscard]] IoError io_error(std::string description);

// The system's message for an error code, trailing white space removed.
[[nodiscard]] std::string error_message(int code);

}  // namespace tolvik::platform
