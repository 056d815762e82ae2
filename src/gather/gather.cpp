#include "gather/gather.hpp"

#include "json/json.hpp"
#include "platform/dir_walk.hpp"
#include "platform/fs.hpp"

namespace tolvik::gather {

std::vector<std::string> scan_folder(const std::string& folder) {
  std::vector<std::string> out;
  platform::walk_files(folder, [&](std::string&& path) {
    out.push_back(json::is_utf8(path) ? std::move(path) : platform::to_display(path));
  });
  return out;
}

std::vector<std::string> add_files(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (platform::entry_kind(p, true)) out.push_back(p);
  }
  return out;
}

}  // namespace tolvik::gather
