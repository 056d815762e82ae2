// Settings, the daily log, the diagnostics export and autostart through tolvik-invoke, with the
// data folder in a temporary HOME and a stand-in registry tool first on PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kDefaults =
    R"({"general":{"theme":"dark","language":"zh-CN","auto_start":false},"rules":{"rules":[]},)"
    R"("image":{"quality":85,"max_width":null,"max_height":null,"format":"jpeg",)"
    R"("strip_exif":true}})";

InvokeOptions in_home(const TempDir& home, std::string input = "") {
  InvokeOptions o;
  o.input = std::move(input);
  o.env = {{"HOME", home.str()}, {"XDG_DATA_HOME", ""}, {"TOLVIK_LOG", ""}};
  return o;
}

fs::path data_dir(const TempDir& home) { return home / ".local/share/com.ruvo.tolvik"; }

// The one log file in `logs`, or "" when there is none.
fs::path only_log_file(const fs::path& logs) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
  if (files.size() != 1) return {};
  return files[0];
}

TEST(SettingsThroughInvoke, SavedSettingsComeBackAfterARestart) {
  TempDir home;
  const std::string saved =
      R"({"general":{"theme":"light","language":"en","auto_start":true},"rules":{"rules":[]},)"
      R"("image":{"quality":90,"max_width":null,"max_height":1080,"format":"png",)"
      R"("strip_exif":false}})";
  auto r = run_invoke(in_home(home, "get_config\nsave_config {\"config\":" + saved + "}\n"));
  EXPECT_EQ(r.lines, (Lines{std::string("ok ") + kDefaults, "ok null"})) << r.err;
  EXPECT_EQ(read_file(data_dir(home) / "config.json"), R"({
  "general": {
    "theme": "light",
    "language": "en",
    "auto_start": true
  },
  "rules": {
    "rules": []
  },
  "image": {
    "quality": 90,
    "max_width": null,
    "max_height": 1080,
    "format": "png",
    "strip_exif": false
  }
})");
  r = run_invoke(in_home(home, "get_config\n"));
  EXPECT_EQ(r.lines, Lines{"ok " + saved});
}

TEST(SettingsThroughInvoke, XdgDataHomeHoldsTheDataFolder) {
  TempDir home, xdg;
  auto o = in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n");
  o.env.push_back({"XDG_DATA_HOME", xdg.str()});
  EXPECT_EQ(run_invoke(o).lines, Lines{"ok null"});
  EXPECT_TRUE(fs::exists(xdg / "com.ruvo.tolvik" / "config.json"));
  EXPECT_TRUE(fs::is_directory(xdg / "com.ruvo.tolvik" / "logs"));
  EXPECT_FALSE(fs::exists(data_dir(home)));
}

TEST(SettingsThroughInvoke, BrokenFileLoadsAsDefaultsAndIsKeptAsideOnSave) {
  TempDir home;
  const std::string broken = "{\"general\": {\"theme\": \"light\"";
  TempDir::write_at(data_dir(home) / "config.json", broken);
  auto r = run_invoke(in_home(home, "get_config\n"));
  EXPECT_EQ(r.lines, Lines{std::string("ok ") + kDefaults});
  EXPECT_EQ(read_file(data_dir(home) / "config.json"), broken);

  r = run_invoke(in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n"));
  EXPECT_EQ(r.lines, Lines{"ok null"});
  EXPECT_EQ(read_file(data_dir(home) / "config.json.bak"), broken);
  EXPECT_TRUE(read_file(data_dir(home) / "config.json").starts_with("{\n  \"general\""));
}

TEST(SettingsThroughInvoke, InvalidUtf8InARequestIsRefusedAndNothingIsStored) {
  TempDir home;
  auto r = run_invoke(in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n"));
  ASSERT_EQ(r.lines, Lines{"ok null"});
  const std::string stored = read_file(data_dir(home) / "config.json");
  std::string bad = kDefaults;
  bad.replace(bad.find("dark"), 4, "d\xe4\xb8");
  r = run_invoke(in_home(home, "save_config {\"config\":" + bad + "}\nget_config\n"));
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_TRUE(
      r.lines[0].starts_with("err \"invalid JSON arguments: invalid unicode code point at "
                             "line 1 column "))
      << r.lines[0];
  EXPECT_EQ(r.lines[1], std::string("ok ") + kDefaults);
  EXPECT_EQ(read_file(data_dir(home) / "config.json"), stored);
  EXPECT_FALSE(fs::exists(data_dir(home) / "config.json.bak"));
}

TEST(SettingsThroughInvoke, PortableModeKeepsSettingsAndLogBesideTheBinary) {
  TempDir dir;
  fs::copy_file(TOLVIK_INVOKE_PATH, dir / "tolvik-invoke");
  dir.write("tolvik.portable", "");
  auto o = in_home(dir, "save_config {\"config\":" + std::string(kDefaults) + "}\n");
  o.program = (dir / "tolvik-invoke").string();
  EXPECT_EQ(run_invoke(o).lines, Lines{"ok null"});
  EXPECT_TRUE(fs::exists(dir / "data" / "config.json"));
  EXPECT_FALSE(only_log_file(dir / "data" / "logs").empty());
  EXPECT_FALSE(fs::exists(data_dir(dir)));
}

TEST(SetupThroughInvoke, FailsWhenTheLogFolderHasNoPlace) {
  TempDir home;
  const std::string prefix = "Failed to setup app: error encountered during setup hook: ";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
  };
  TempDir::write_at(home / "blocked" / ".local/share/com.ruvo.tolvik", "a file");
  const Case cases[] = {
      {"no home", {{"HOME", ""}, {"XDG_DATA_HOME", ""}}, prefix + "unknown path\n"},
      {"relative folders",
       {{"HOME", "rel"}, {"XDG_DATA_HOME", "also/rel"}},
       prefix + "unknown path\n"},
      {"data folder is a file",
       {{"HOME", (home / "blocked").string()}, {"XDG_DATA_HOME", ""}},
       prefix + "Not a directory (os error 20)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InvokeOptions o;
    o.env = c.env;
    o.cwd = home.str();
    o.args = {"get_config"};
    auto r = run_invoke(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(fs::exists(home / "config.json"));
  }
}

TEST(LogThroughInvoke, DaysFileHoldsWhatTheFilterLetsThrough) {
  const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO (.*))");
  struct Case {
    const char* filter;  // "" : unset
    std::vector<std::string> messages;
    bool note;
  };
  TempDir home;
  const std::string dir = (data_dir(home) / "logs").string();
  const Case cases[] = {
      {"", {}, false},
      {"loud", {}, true},
      {"info", {"Tracing initialized, log dir: " + dir, "Tolvik started", "Tolvik exited"}, false},
      {"error,tolvik_lib=info,tolvik_lib::diagnostics=off",
       {"Tolvik started", "Tolvik exited"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    fs::remove_all(dir);
    auto o = in_home(home, "export_diagnostics\n");
    o.env.push_back({"TOLVIK_LOG", c.filter});
    auto r = run_invoke(o);
    EXPECT_EQ(r.lines, Lines{"ok \"\""});
    EXPECT_EQ(r.err.find("loud") != std::string::npos, c.note) << r.err;
    auto file = only_log_file(dir);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(file.filename().string().starts_with("tolvik.log.20"));
    std::vector<std::string> messages;
    std::istringstream text(read_file(file));
    for (std::string l; std::getline(text, l);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line)) << l;
      messages.push_back(m[1]);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

// Today's log file as a named pipe held the start for ever, waiting for a reader.
TEST(LogThroughInvoke, NamedPipeAsTodaysFileIsRefusedAndTheProgramRunsWithoutIt) {
  TempDir home;
  const fs::path logs = data_dir(home) / "logs";
  fs::create_directories(logs);
  // Today's and tomorrow's, so a start just after midnight (UTC) meets one too.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::vector<fs::path> pipes;
  for (auto day : {today, today + std::chrono::days(1)}) {
    std::chrono::year_month_day ymd(day);
    pipes.push_back(logs / fmt::format("tolvik.log.{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                                       static_cast<unsigned>(ymd.month()),
                                       static_cast<unsigned>(ymd.day())));
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
  }
  InvokeSession session(in_home(home));
  auto reply = session.request("get_config");
  // A start that waits on the pipe is let go, so the test ends either way.
  std::vector<int> readers;
  if (!reply) {
    for (const auto& p : pipes) readers.push_back(::open(p.c_str(), O_RDONLY | O_NONBLOCK));
  }
  auto r = session.finish();
  for (int fd : readers) ::close(fd);
  EXPECT_EQ(reply, "ok " + std::string(kDefaults));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(" WARN Log file "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" is not a regular file; running without it"), std::string::npos) << r.err;
  for (const auto& p : pipes) EXPECT_TRUE(fs::is_fifo(p));
}

TEST(LogThroughInvoke, LaterStartsAppendToTheDaysFile) {
  TempDir home;
  auto o = in_home(home, "get_config\n");
  o.env.push_back({"TOLVIK_LOG", "tolvik_lib=info,tolvik_lib::diagnostics=off"});
  (void)run_invoke(o);
  (void)run_invoke(o);
  auto text = read_file(only_log_file(data_dir(home) / "logs"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// A stand-in for the registry tool that records its arguments, one per line, and answers with
// the exit code and error text the test chooses through the environment.
class RegistryToolThroughInvoke : public ::testing::Test {
 protected:
  RegistryToolThroughInvoke() {
    auto script = bin_.write("reg", R"sh(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "$REG_ARGS"
printf '%s' "$REG_ERR" >&2
exit "${REG_EXIT:-0}"
)sh");
    fs::permissions(script, fs::perms::owner_all);
  }
  InvokeResult run(const std::string& command, int exit_code = 0, const std::string& err = "",
                   const std::string& path = "") {
    auto o = in_home(home_);
    o.args = {command};
    o.env.push_back({"PATH", path.empty() ? bin_.str() + ":" + std::getenv("PATH") : path});
    o.env.push_back({"REG_ARGS", (home_ / "args").string()});
    o.env.push_back({"REG_EXIT", std::to_string(exit_code)});
    o.env.push_back({"REG_ERR", err});
    fs::remove(home_ / "args");
    return run_invoke(o);
  }
  Lines recorded() const {
    Lines out;
    std::istringstream in(read_file(home_ / "args"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  TempDir home_, bin_;
};

const char* const kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST_F(RegistryToolThroughInvoke, EnableAndDisableHandTheToolItsArguments) {
  auto r = run("enable_autostart");
  EXPECT_EQ(r.lines, Lines{"ok null"}) << r.err;
  std::string exe = fs::canonical(TOLVIK_INVOKE_PATH).string();
  EXPECT_EQ(recorded(),
            (Lines{"add", kKey, "/v", "Tolvik", "/t", "REG_SZ", "/d", "\"" + exe + "\"", "/f"}));

  r = run("disable_autostart");
  EXPECT_EQ(r.lines, Lines{"ok null"});
  EXPECT_EQ(recorded(), (Lines{"delete", kKey, "/v", "Tolvik", "/f"}));

  r = run("is_autostart_enabled");
  EXPECT_EQ(r.lines, Lines{"ok true"});
  EXPECT_EQ(recorded(), (Lines{"query", kKey, "/v", "Tolvik"}));
}

TEST_F(RegistryToolThroughInvoke, ExitCodesAndErrorTexts) {
  struct Case {
    const char* command;
    int exit_code;
    std::string err;
    std::string line;
  };
  const Case cases[] = {
      {"enable_autostart", 1, "错误: 拒绝访问。\n", R"(err "写入注册表失败: 错误: 拒绝访问。\n")"},
      {"disable_autostart", 1, "错误: 系统找不到指定的注册表项或值。", "ok null"},
      {"disable_autostart", 1, "ERROR: Access is denied.",
       R"(err "删除注册表失败: ERROR: Access is denied.")"},
      {"is_autostart_enabled", 1, "", "ok false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = run(c.command, c.exit_code, c.err);
    EXPECT_EQ(r.lines, Lines{c.line});
  }
}

TEST_F(RegistryToolThroughInvoke, ToolThatCannotStart) {
  TempDir empty;
  const std::string start = R"x(err "启动 reg 命令失败: No such file or directory (os error 2)")x";
  EXPECT_EQ(run("enable_autostart", 0, "", empty.str()).lines, Lines{start});
  EXPECT_EQ(run("disable_autostart", 0, "", empty.str()).lines, Lines{start});
  EXPECT_EQ(run("is_autostart_enabled", 0, "", empty.str()).lines, Lines{"ok false"});
}

}  // namespace
}  // namespace tolvik::testing
