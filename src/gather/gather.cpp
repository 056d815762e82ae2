#include "gather/gather.hpp"

#include "json/json.hpp"
#include "platform/dir_walk.hpp"
#include "platform/fs.hpp"

namespace tolvik::gather {

namespace {

template <class F>
void for_each_file_text(const std::string& folder, F&& on_text) {
  platform::walk_files(folder, [&](std::string&& path) {
    if (json::is_utf8(path)) {
      on_text(std::move(path));
    } else {
      on_text(platform::to_display(path));
    }
  });
}

}  // namespace

std::vector<std::string> scan_folder(const std::string& folder) {
  std::vector<std::string> out;
  for_each_file_text(folder, [&](std::string&& text) { out.push_back(std::move(text)); });
  return out;
}

json::RawJson scan_folder_json(const std::string& folder) {
  // The list's own writer, element by element as the walk finds them.
  json::Writer w;
  w.begin_array();
  for_each_file_text(folder, [&](std::string&& text) { json::Codec<std::string>::write(w, text); });
  w.end_array();
  return {w.take()};
}

std::vector<std::string> add_files(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (platform::entry_kind(p, true)) out.push_back(p);
  }
  return out;
}

}  // namespace tolvik::gather
