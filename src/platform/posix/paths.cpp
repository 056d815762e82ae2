/*
 * Finds the running program and the user's data folder, and reads or sets environment variables.
 */
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/fs.hpp"
#include "platform/paths.hpp"

namespace tolvik::platform {

std::optional<std::string> executable_path() {
  std::vector<char> buf(4096);
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink neither terminates the text nor signals truncation, so a result that fills the
    // buffer is read again with twice the room: 4096, then 8192.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> user_data_root() {
  auto absolute = [](const char* v) { return v && v[0] == '/'; };
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An unset or relative XDG_DATA_HOME falls back to HOME; an unset or relative HOME yields
  // nothing.
  if (absolute(xdg)) return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (absolute(home)) return join(join(home, ".local"), "share");
  return std::nullopt;
}

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool set_env(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace tolvik::platform
