// The file list forms the page sends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolvik::commands {

using PathList = std::vector<std::string>;
using FilePair = std::pair<std::string, std::string>;  // full path, name as shown
using PairList = std::vector<FilePair>;

}  // namespace tolvik::commands
