// The trash the unit tests use: XDG_DATA_HOME points at a temporary folder for the whole test
// binary (tests/platform/trash_test.cpp sets it), and a test may point it elsewhere for a while.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

namespace tolvik::testing {

// The folder the trash of files in temporary folders lives in.
inline std::filesystem::path trash_folder() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash";
}

// Points XDG_DATA_HOME at `to` for its lifetime.
class DataHome {
 public:
  explicit DataHome(const std::string& to) { ::setenv("XDG_DATA_HOME", to.c_str(), 1); }
  ~DataHome() { ::setenv("XDG_DATA_HOME", saved_.c_str(), 1); }
  DataHome(const DataHome&) = delete;
  DataHome& operator=(const DataHome&) = delete;

 private:
  std::string saved_ = std::getenv("XDG_DATA_HOME");
};

// What a file that takes another's place keeps of it: permission bits, owner and group.
inline std::tuple<unsigned, unsigned, unsigned> mode_and_owner(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Gives `p` these bits and, for root, an owner other than the caller.
inline void make_private(const std::filesystem::path& p, unsigned mode) {
  ::chmod(p.c_str(), mode);
  if (::geteuid() == 0 && ::chown(p.c_str(), 1234, 4321) != 0) std::abort();
}

}  // namespace tolvik::testing
