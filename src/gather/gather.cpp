#include "gather/gather.hpp"

#include "json/json.hpp"
#include "platform/dir_walk.hpp"
#include "platform/fs.hpp"
#include "platform/memory.hpp"

namespace tolvik::gather {

namespace {

// The path as text: itself when it is UTF-8, else its display form.
template <class F>
void for_each_file_text(const std::string& folder, F&& on_text) {
  platform::walk_files(folder, [&](std::string_view path) {
    if (json::is_utf8(path)) {
      on_text(path);
    } else {
      on_text(platform::to_display(std::string(path)));
    }
  });
}

// What a scan's reply is first given room for: address space for about a million paths, of
// which only what the reply fills is ever touched.
constexpr std::size_t kScanReplyReserve = std::size_t{64} << 20;

}  // namespace

json::RawJson scan_folder_json(const std::string& folder, commands::Progress& progress) {
  // Written element by element as the walk finds them, the same bytes as the list's codec.
  std::string out;
  platform::reserve_large(out, kScanReplyReserve);
  out += '[';
  for_each_file_text(folder, [&](std::string_view text) {
    if (out.size() > 1) out += ',';
    json::write_string(out, text);
    progress.advance();
  });
  out += ']';
  return {std::move(out)};
}

std::vector<std::string> add_files(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (platform::entry_kind(p, true)) out.push_back(p);
  }
  return out;
}

}  // namespace tolvik::gather
