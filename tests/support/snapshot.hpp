// Every regular file below a folder with its content, to show that nothing was lost,
// overwritten or left behind.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace tolvik::testing {

inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      out[std::filesystem::relative(e.path(), dir).string()] = read_file(e.path());
    }
  }
  return out;
}

inline std::map<std::string, std::string> snapshot(const TempDir& dir) {
  return snapshot(dir.path());
}

}  // namespace tolvik::testing
