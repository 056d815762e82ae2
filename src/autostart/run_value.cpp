/*
 * Drives the per-user Run value through an injected RegistryTool: each operation runs one reg
 * command and reads only its exit code and error output. A tool that cannot start fails enable and
 * disable, but makes the query plain false.
 */
#include "autostart/run_value.hpp"

#include "json/json.hpp"
#include "platform/fs.hpp"

namespace tolvik::autostart {

namespace {

using commands::AppError;

// The tool's error output as text: invalid UTF-8 sequences become U+FFFD.
std::string error_text(const platform::ProcessOutput& out) { return platform::to_display(out.err); }

std::unexpected<AppError> start_failure(const platform::IoError& e) {
  return std::unexpected(AppError::other("启动 reg 命令失败: " + e.text()));
}

}  // namespace

// The program path is moved into the closure, so the returned tool owns its copy.
RegistryTool registry_tool_at(std::string program) {
  return [program = std::move(program)](const std::vector<std::string>& args) {
    return platform::run_process(program, args);
  };
}

commands::AppResult<void> enable_run_value(const RegistryTool& tool,
                                           const std::optional<std::string>& executable) {
  if (!executable || !json::is_utf8(*executable)) {
    return std::unexpected(AppError::other("无法获取可执行文件路径"));
  }
  // Quoting keeps a path with blanks as one program; /f overwrites an existing value without a
  // prompt.
  std::string data = "\"" + *executable + "\"";
  auto run = tool({"add", kRunKey, "/v", kValueName, "/t", "REG_SZ", "/d", data, "/f"});
  if (!run) return start_failure(run.error());
  if (run->exit_code != 0) {
    return std::unexpected(AppError::other("写入注册表失败: " + error_text(*run)));
  }
  return {};
}

commands::AppResult<void> disable_run_value(const RegistryTool& tool) {
  auto run = tool({"delete", kRunKey, "/v", kValueName, "/f"});
  if (!run) return start_failure(run.error());
  if (run->exit_code == 0) return {};
  std::string text = error_text(*run);
  if (text.find("找不到") != std::string::npos) return {};
  return std::unexpected(AppError::other("删除注册表失败: " + text));
}

bool run_value_present(const RegistryTool& tool) {
  auto run = tool({"query", kRunKey, "/v", kValueName});
  // Exit code 0 alone decides; the stored path is not compared.
  return run && run->exit_code == 0;
}

}  // namespace tolvik::autostart
