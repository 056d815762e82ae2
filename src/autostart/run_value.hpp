// The Windows road to start at logon: one string value "Tolvik" in the per-user Run key,
// written, deleted and queried through the system's registry tool run as a child process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_error.hpp"
#include "platform/process.hpp"

namespace tolvik::autostart {

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kValueName = "Tolvik";

// Runs the registry tool with these arguments; a seam for tests.
using RegistryTool = std::function<std::expected<platform::ProcessOutput, platform::IoError>(
    const std::vector<std::string>& args)>;

// The registry tool at `program` (platform::registry_tool() for the system's own).
[[nodiscard]] RegistryTool registry_tool_at(std::string program);

// Writes the value with the executable's path between double quotes, overwriting one that
// exists. Fails with "无法获取可执行文件路径", "启动 reg 命令失败: ..." or "写入注册表失败: ...".
[[nodiscard]] commands::AppResult<void> enable_run_value(
    const RegistryTool& tool, const std::optional<std::string>& executable);

// Deletes the value; one that is already absent (the tool's error holds "找不到") is success.
[[nodiscard]] commands::AppResult<void> disable_run_value(const RegistryTool& tool);

// True when the tool finds the value; false otherwise, also when it cannot be started.
[[nodiscard]] bool run_value_present(const RegistryTool& tool);

}  // namespace tolvik::autostart
