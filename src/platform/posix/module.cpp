#include <dlfcn.h>
#include <unistd.h>

#include "platform/module.hpp"
#include "platform/paths.hpp"

namespace tolvik::platform {

std::expected<void*, std::string> load_module_entry(std::string_view file_name, const char* entry) {
  auto exe = executable_path();
  if (!exe) return std::unexpected("the executable's path is unknown");
  std::string folder = exe->substr(0, exe->rfind('/') + 1);
  std::string path = folder + std::string(file_name);
  // Local: the module's libraries stay out of the way of the program's own symbols. A second
  // load of the same path only takes another reference, so the handle is never closed.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The reason beside the executable is the one to report (a module there that cannot load).
    const char* why = ::dlerror();
    std::string reason = why ? why : path + ": cannot be loaded";
    // An installed program keeps its modules in lib/tolvik/ beside bin/.
    std::string installed = folder + "../lib/tolvik/" + std::string(file_name);
    if (::access(installed.c_str(), F_OK) == 0) {
      handle = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        why = ::dlerror();
        return std::unexpected(why ? why : installed + ": cannot be loaded");
      }
    } else {
      // Then the program's own search path: in the build tree it names the build folder, so a
      // copy of the executable made elsewhere finds the modules there.
      handle = ::dlopen(std::string(file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) return std::unexpected(reason);
    }
  }
  void* symbol = ::dlsym(handle, entry);
  if (!symbol) return std::unexpected(path + ": no " + entry);
  return symbol;
}

}  // namespace tolvik::platform
