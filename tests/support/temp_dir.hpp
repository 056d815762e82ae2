// A temporary folder that a test creates and removes itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tolvik::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable buffer; it creates
    // a uniquely named folder or fails, and no test can go on without one.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvik-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (!made) std::abort();
    path_ = made;
  }
  ~TempDir() {
    // Every step uses the error_code overloads, so the destructor never throws; a failure only
    // leaves files behind.
    std::error_code ec;
    // Restore write permission first, so read-only fixtures can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Symlinks are skipped so that permissions does not follow them to their targets.
      if (!it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    // The iterator does not visit the folder itself, so it gets its write permission here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }

  // Writes a file (creating parent folders) and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view content) const {
    return write_at(path_ / name, content);
  }

  static std::filesystem::path write_at(const std::filesystem::path& p, std::string_view content) {
    std::filesystem::create_directories(p.parent_path());
    // Binary mode writes the content byte for byte, and the temporary stream is closed at the end
    // of the statement.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tolvik::testing
