// Shared modules of the program, loaded on first use from the executable's own folder (or, for
// an installed program, lib/tolvik/ beside its bin/), so a command that never needs one never
// pays for mapping it and its libraries at start.
#pragma once

#include <expected>
#include <string>
#include <string_view>

// The one symbol a module exports: an entry point with C linkage the loader looks up by name.
#if defined(_WIN32)
#define TOLVIK_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define TOLVIK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace tolvik::platform {

// Loads `file_name` from the folder of the running executable; else from ../lib/tolvik/ when it
// is there (an installed program); else by the program's search path. Once: it stays loaded for
// the life of the process. Returns the address of its symbol `entry`, or the system's reason it
// could not.
[[nodiscard]] std::expected<void*, std::string> load_module_entry(std::string_view file_name,
                                                                  const char* entry);

// A module's entry point takes nothing and returns the address of its table of functions (as
// `const void*`, one type for every module), whose first member `size` is sizeof(Table) as the
// module was built. The table of `file_name`, or why there is none (a
// module of another build is refused rather than called into).
template <typename Table>
[[nodiscard]] std::expected<const Table*, std::string> load_module_table(std::string_view file_name,
                                                                         const char* entry) {
  auto symbol = load_module_entry(file_name, entry);
  if (!symbol) return std::unexpected(symbol.error());
  const auto* table = static_cast<const Table*>(reinterpret_cast<const void* (*)()>(*symbol)());
  if (!table || table->size != sizeof(Table)) {
    return std::unexpected(std::string(file_name) + " is of another build");
  }
  return table;
}

// The table of `file_name`, loaded on the first call and kept for the life of the process (one
// module per table type); nullptr when it cannot be loaded, after `on_failure` was given the
// reason, once.
template <typename Table>
[[nodiscard]] const Table* lazy_module(std::string_view file_name, const char* entry,
                                       void (*on_failure)(const std::string& reason)) {
  static const Table* const table = [&]() -> const Table* {
    auto loaded = load_module_table<Table>(file_name, entry);
    if (loaded) return *loaded;
    on_failure(loaded.error());
    return nullptr;
  }();
  return table;
}

}  // namespace tolvik::platform
