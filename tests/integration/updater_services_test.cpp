// The window-free services through tolvik-invoke, by the bridge's names: the app's version, and
// the update service as an unconfigured build and a portable copy answer it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"
#include "updater/settings.hpp"

namespace tolvik::testing {
namespace {

TEST(UpdaterServices, VersionAndAnUnconfiguredUpdateService) {
  // The expected replies assume a build without update endpoints, so a build that has them skips
  // the test.
  if (!updater::build_settings().endpoints.empty()) GTEST_SKIP() << "this build has a feed";
  TempDir home;
  auto r = invoke_lines(home.str(),
                        "plugin:app|version\n"
                        "plugin:updater|check\n"
                        "plugin:updater|download {\"rid\": 1, \"channel\": 3}\n"
                        "plugin:updater|install {\"rid\": \"x\"}\n"
                        "plugin:resources|close {\"rid\": 5}\n"
                        "plugin:updater|download_and_install\n");
  // check is refused as unconfigured, and download with rid 1 finds no update. The string rid
  // fails the u32 argument check, and closing resource 5 fails. download_and_install is not a
  // known command.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ok \"1.1.2\"",
                         "err \"更新服务未配置\"",
                         "err \"没有这个更新，请重新检查更新\"",
                         "err \"invalid args `rid` for command `plugin:updater|install`: invalid "
                         "type: string \\\"x\\\", expected u32\"",
                         "err \"resource id 5 is invalid\"",
                         "err \"Command plugin:updater|download_and_install not found\"",
                     }))
      << r.out << r.err;
}

TEST(UpdaterServices, PortableCopyRefusesUpdates) {
  TempDir dir;
  // The binary is copied next to a tolvik.portable marker and run from there, so the copy that
  // runs is the one beside the marker.
  std::filesystem::copy_file(TOLVIK_INVOKE_PATH, dir / "tolvik-invoke");
  dir.write("tolvik.portable", "");
  InvokeOptions o;
  o.program = (dir / "tolvik-invoke").string();
  o.env = {{"HOME", dir.str()}};
  o.input = "plugin:updater|check\nplugin:updater|install {\"rid\": 1}\n";
  const std::string refused = "err \"绿色版不提供在线升级，请下载新版本覆盖\"";
  // Both check and install answer with the same refusal.
  EXPECT_EQ(run_invoke(o).lines, (std::vector<std::string>{refused, refused}));
}

}  // namespace
}  // namespace tolvik::testing
