// The recursive folder walk behind the folder scan.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvik::platform {

// Calls `on_file` with the path of every entry below `root` (at any depth) that is neither a
// folder nor a symbolic link, in the order of the system's listings, each folder's contents
// right where the folder comes in its parent's listing. Links inside the tree are never
// entered; `root` itself is followed, and when it is no folder it is the one entry. Paths are
// `root` with the components appended by "/" (none added after a trailing one), in the
// system's bytes, each valid for the call only. Folders that cannot be read are skipped; at most
// 10 are open at a time.
void walk_files(const std::string& root, const std::function<void(std::string_view)>& on_file);

}  // namespace tolvik::platform
