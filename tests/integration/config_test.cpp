// Settings, the daily log, the diagnostics export and autostart through tolvik-invoke, with the
// data folder in a temporary HOME.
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

// The compact JSON get_config replies with when no settings file exists or the file cannot be
// read.
constexpr const char* kDefaults =
    R"({"general":{"theme":"dark","language":"zh-CN","auto_start":false},"rules":{"rules":[]},)"
    R"("image":{"quality":85,"max_width":null,"max_height":null,"format":"jpeg",)"
    R"("strip_exif":true}})";

// Points HOME at the temporary folder and sets XDG_DATA_HOME and TOLVIK_LOG to empty; input holds
// the request lines.
InvokeOptions in_home(const TempDir& home, std::string input = "") {
  InvokeOptions o;
  o.input = std::move(input);
  o.env = {{"HOME", home.str()}, {"XDG_DATA_HOME", ""}, {"TOLVIK_LOG", ""}};
  return o;
}

// The data folder under HOME when no other folder is named.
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
  // One process answers both lines: defaults first, then "ok null" for the save.
  auto r = run_invoke(in_home(home, "get_config\nsave_config {\"config\":" + saved + "}\n"));
  EXPECT_EQ(r.lines, (Lines{std::string("ok ") + kDefaults, "ok null"})) << r.err;
  // The stored file is pretty-printed with two-space indents in the same key order.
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
  // A second process reads the file back and replies with the saved text exactly, in compact form.
  r = run_invoke(in_home(home, "get_config\n"));
  EXPECT_EQ(r.lines, Lines{"ok " + saved});
}

TEST(SettingsThroughInvoke, XdgDataHomeHoldsTheDataFolder) {
  TempDir home, xdg;
  auto o = in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n");
  // This XDG_DATA_HOME entry comes after the empty one in_home adds; the test expects the data
  // folder and its logs under it and nothing under HOME.
  o.env.push_back({"XDG_DATA_HOME", xdg.str()});
  EXPECT_EQ(run_invoke(o).lines, Lines{"ok null"});
  EXPECT_TRUE(fs::exists(xdg / "com.ruvo.tolvik" / "config.json"));
  EXPECT_TRUE(fs::is_directory(xdg / "com.ruvo.tolvik" / "logs"));
  EXPECT_FALSE(fs::exists(data_dir(home)));
}

TEST(SettingsThroughInvoke, BrokenFileLoadsAsDefaultsAndIsKeptAsideOnSave) {
  TempDir home;
  const std::string broken = "{\"general\": {\"theme\": \"light\"";
  // A cut-off JSON text is written as the settings file.
  TempDir::write_at(data_dir(home) / "config.json", broken);
  auto r = run_invoke(in_home(home, "get_config\n"));
  EXPECT_EQ(r.lines, Lines{std::string("ok ") + kDefaults});
  // Reading does not touch the broken file.
  EXPECT_EQ(read_file(data_dir(home) / "config.json"), broken);

  r = run_invoke(in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n"));
  EXPECT_EQ(r.lines, Lines{"ok null"});
  // Saving moves the broken text to config.json.bak before writing the new file.
  EXPECT_EQ(read_file(data_dir(home) / "config.json.bak"), broken);
  EXPECT_TRUE(read_file(data_dir(home) / "config.json").starts_with("{\n  \"general\""));
}

TEST(SettingsThroughInvoke, InvalidUtf8InARequestIsRefusedAndNothingIsStored) {
  TempDir home;
  auto r = run_invoke(in_home(home, "save_config {\"config\":" + std::string(kDefaults) + "}\n"));
  ASSERT_EQ(r.lines, Lines{"ok null"});
  const std::string stored = read_file(data_dir(home) / "config.json");
  std::string bad = kDefaults;
  // Puts bytes that are not valid UTF-8 inside the theme value.
  bad.replace(bad.find("dark"), 4, "d\xe4\xb8");
  r = run_invoke(in_home(home, "save_config {\"config\":" + bad + "}\nget_config\n"));
  // The bad request fails, and the get_config after it is still answered.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_TRUE(
      r.lines[0].starts_with("err \"invalid JSON arguments: invalid unicode code point at "
                             "line 1 column "))
      << r.lines[0];
  EXPECT_EQ(r.lines[1], std::string("ok ") + kDefaults);
  // The file holds what the first save wrote, and no backup is made because nothing was saved.
  EXPECT_EQ(read_file(data_dir(home) / "config.json"), stored);
  EXPECT_FALSE(fs::exists(data_dir(home) / "config.json.bak"));
}

TEST(SettingsThroughInvoke, PortableModeKeepsSettingsAndLogBesideTheBinary) {
  TempDir dir;
  fs::copy_file(TOLVIK_INVOKE_PATH, dir / "tolvik-invoke");
  // An empty tolvik.portable beside the copied binary turns on portable mode.
  dir.write("tolvik.portable", "");
  auto o = in_home(dir, "save_config {\"config\":" + std::string(kDefaults) + "}\n");
  o.program = (dir / "tolvik-invoke").string();
  EXPECT_EQ(run_invoke(o).lines, Lines{"ok null"});
  // Settings and one log file go to data beside the binary, and nothing to the HOME data folder.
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
  // A file stands where the data folder would be, under a separate home.
  TempDir::write_at(home / "blocked" / ".local/share/com.ruvo.tolvik", "a file");
  // An empty HOME, and a relative HOME and XDG_DATA_HOME, give "unknown path"; the file in the way
  // gives the not-a-directory error.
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
    // The working folder is the temporary one, so a relative folder would be made there.
    o.cwd = home.str();
    // The request is passed as an argument; setup fails with exit code 1, the message on stderr
    // and nothing on stdout.
    o.args = {"get_config"};
    auto r = run_invoke(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.empty());
    // No settings file appears in the working folder.
    EXPECT_FALSE(fs::exists(home / "config.json"));
  }
}

TEST(LogThroughInvoke, DaysFileHoldsWhatTheFilterLetsThrough) {
  // A line is a UTC timestamp with microseconds, two spaces, INFO and the message, which group 1
  // takes.
  const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO (.*))");
  struct Case {
    const char* filter;  // "" : unset
    std::vector<std::string> messages;
    bool note;
  };
  TempDir home;
  const std::string dir = (data_dir(home) / "logs").string();
  // Unset filter: a file with no lines; "loud": a note naming it on stderr and no lines; info:
  // three lines; the directives with diagnostics off: only start and exit.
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
    // Clears the logs so each case's file holds only its own run.
    fs::remove_all(dir);
    auto o = in_home(home, "export_diagnostics\n");
    o.env.push_back({"TOLVIK_LOG", c.filter});
    auto r = run_invoke(o);
    // export_diagnostics replies with an empty string here.
    EXPECT_EQ(r.lines, Lines{"ok \"\""});
    EXPECT_EQ(r.err.find("loud") != std::string::npos, c.note) << r.err;
    auto file = only_log_file(dir);
    ASSERT_FALSE(file.empty());
    // The file name carries the date, which begins with 20.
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
    // Each pipe takes the name that day's log file would have.
    ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
  }
  // A session keeps the process open, so one request can be answered before it finishes.
  InvokeSession session(in_home(home));
  auto reply = session.request("get_config");
  // A start that waits on the pipe is let go, so the test ends either way.
  std::vector<int> readers;
  if (!reply) {
    // Opening each pipe for reading without blocking releases a writer stuck opening it.
    for (const auto& p : pipes) readers.push_back(::open(p.c_str(), O_RDONLY | O_NONBLOCK));
  }
  auto r = session.finish();
  for (int fd : readers) ::close(fd);
  // The reply must still be the defaults, with a warning that the log file is not regular and the
  // pipes left in place.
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
  // Four newlines are two lines from each of the two runs, so the second run appended instead of
  // replacing.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// Autostart here is the freedesktop entry for the running executable, in
// $XDG_CONFIG_HOME/autostart or else ~/.config/autostart (the registry tool's road has its
// tests in the unit tests, through a stand-in script).
InvokeResult autostart(const TempDir& home, const std::string& requests,
                       const std::string& xdg_config = "", const std::string& program = "") {
  // Runs the requests with XDG_CONFIG_HOME set, empty by default, and with program as given.
  auto o = in_home(home, requests);
  o.env.push_back({"XDG_CONFIG_HOME", xdg_config});
  o.program = program;
  return run_invoke(o);
}

std::string entry_for(const std::string& exe) {
  // The exact autostart entry expected: the executable quoted in Exec, with a fixed name, icon and
  // enabled flag.
  return "[Desktop Entry]\nType=Application\nName=拓序客 Tolvik\nExec=\"" + exe +
         "\"\nIcon=com.ruvo.tolvik\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

TEST(AutostartThroughInvoke, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir home, config;
  // The entry holds the canonical path of the executable, so the expected text uses it too.
  const std::string exe = fs::canonical(TOLVIK_INVOKE_PATH).string();
  const auto entry = config / "autostart/com.ruvo.tolvik.desktop";
  auto r = autostart(home, "is_autostart_enabled\nenable_autostart\nis_autostart_enabled\n",
                     config.str());
  // Disabled at first, then enabled; the entry goes to autostart under XDG_CONFIG_HOME.
  EXPECT_EQ(r.lines, (Lines{"ok false", "ok null", "ok true"})) << r.err;
  EXPECT_EQ(read_file(entry), entry_for(exe));

  r = autostart(home, "disable_autostart\nis_autostart_enabled\ndisable_autostart\n", config.str());
  // Disabling twice replies ok null both times, so removing an absent entry is not an error.
  EXPECT_EQ(r.lines, (Lines{"ok null", "ok false", "ok null"}));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartThroughInvoke, WithoutXdgConfigHomeTheEntryGoesToDotConfig) {
  TempDir home;
  // An empty or relative XDG_CONFIG_HOME is passed over for .config under HOME.
  for (const std::string xdg : {"", "relative/config"}) {
    SCOPED_TRACE(xdg);
    EXPECT_EQ(autostart(home, "enable_autostart\n", xdg).lines, Lines{"ok null"});
    EXPECT_TRUE(fs::exists(home / ".config/autostart/com.ruvo.tolvik.desktop"));
    EXPECT_EQ(autostart(home, "disable_autostart\n", xdg).lines, Lines{"ok null"});
    EXPECT_FALSE(fs::exists(home / ".config/autostart/com.ruvo.tolvik.desktop"));
  }
}

TEST(AutostartThroughInvoke, APortableCopyRegistersItself) {
  TempDir dir, config;
  // A folder name with a space checks that Exec is quoted.
  fs::create_directory(dir / "my copy");
  const auto copy = dir / "my copy/tolvik-invoke";
  fs::copy_file(TOLVIK_INVOKE_PATH, copy);
  dir.write("my copy/tolvik.portable", "");
  // The copy's own path is what the entry records.
  auto r = autostart(dir, "enable_autostart\nis_autostart_enabled\n", config.str(), copy.string());
  EXPECT_EQ(r.lines, (Lines{"ok null", "ok true"})) << r.err;
  EXPECT_EQ(read_file(config / "autostart/com.ruvo.tolvik.desktop"), entry_for(copy.string()));
  // The installed program does not count the copy's entry as its own.
  EXPECT_EQ(autostart(dir, "is_autostart_enabled\n", config.str()).lines, Lines{"ok false"});
}

TEST(AutostartThroughInvoke, AFolderThatCannotBeMadeIsTheReply) {
  TempDir home;
  home.write("config", "a file");
  // A file named config stands where the folder should be, so the autostart folder cannot be made.
  auto r = autostart(home, "enable_autostart\ndisable_autostart\n", (home / "config").string());
  // Disable also replies with the not-a-directory error rather than ok null.
  EXPECT_EQ(r.lines, (Lines{R"x(err "写入自启动项失败: Not a directory (os error 20)")x",
                            R"x(err "删除自启动项失败: Not a directory (os error 20)")x"}));
}

}  // namespace
}  // namespace tolvik::testing
