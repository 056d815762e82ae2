// The entry table of the network module. The module (http.cpp, the only code that uses
// libcurl) fills it; the updater reaches it through http_loader.cpp, which loads the module on
// the first check or download, so no other request maps libcurl and its thirty libraries.
#pragma once

#include <cstddef>

#include "updater/http.hpp"

namespace tolvik::updater::http {

// Each function's type, named outside the table whose members reuse the names.
using CheckAddressFn = decltype(&check_address);
using GetFn = decltype(&get);

struct HttpTable {
  // sizeof(HttpTable) as the module was built; a module of another build is refused.
  std::size_t size;
  CheckAddressFn check_address;
  GetFn get;
};

// The module's entry point, which returns its table.
inline constexpr const char* kHttpEntry = "tolvik_http";

}  // namespace tolvik::updater::http
