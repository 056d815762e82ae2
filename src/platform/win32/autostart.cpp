#include <windows.h>

#include "platform/autostart.hpp"
#include "platform/win32/wide.hpp"

namespace tolvik::platform {

AutostartStore autostart_store() { return AutostartStore::RunValue; }

std::optional<std::string> autostart_folder() { return std::nullopt; }

std::string registry_tool() {
  // A "reg.exe" planted in the current folder or early on PATH must never run in its place.
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "C:\\Windows\\System32\\reg.exe";
  return win32::to_utf8(std::wstring_view(dir, n)) + "\\reg.exe";
}

}  // namespace tolvik::platform
