// The freedesktop road to start at logon: the entry "com.ruvo.tolvik.desktop" in the user's
// autostart folder, which runs the program by its full path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/app_error.hpp"

namespace tolvik::autostart {

// The Exec value that runs `program` with no arguments: the path quoted and escaped as the
// desktop entry format wants it (quoting inside the key file's string escapes).
[[nodiscard]] std::string exec_value(std::string_view program);

// The program an Exec value runs (its first argument, unescaped and unquoted); nullopt when the
// value is malformed.
[[nodiscard]] std::optional<std::string> exec_program(std::string_view value);

// The entry's whole text for `program`.
[[nodiscard]] std::string desktop_entry(std::string_view program);

// Writes the entry for `executable` into `folder` (made when missing) through a temporary file
// renamed over an older entry. Fails with "无法获取可执行文件路径", "无法确定自启动文件夹" or
// "写入自启动项失败: " and the system's error.
[[nodiscard]] commands::AppResult<void> enable_desktop_entry(
    const std::optional<std::string>& folder, const std::optional<std::string>& executable);

// Removes the entry; one that is absent is success. Fails with "无法确定自启动文件夹" or
// "删除自启动项失败: " and the system's error.
[[nodiscard]] commands::AppResult<void> disable_desktop_entry(
    const std::optional<std::string>& folder);

// True when the entry is there, runs `executable`, and is neither hidden nor switched off.
[[nodiscard]] bool desktop_entry_enabled(const std::optional<std::string>& folder,
                                         const std::optional<std::string>& executable);

}  // namespace tolvik::autostart
