/*
 * Lowers A-Z and splits a name at its last dot; split_extension returns views into its argument,
 * so that text must outlive the parts.
 */
#include "text/names.hpp"

namespace tolvik::text {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

NameParts split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace tolvik::text
