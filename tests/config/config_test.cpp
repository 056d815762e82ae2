// Settings: the record's reading rules, the file's exact form, the load's fallbacks, and
// save_config through the dispatcher with the data folder in a temporary folder.
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "json/json.hpp"
#include "startup/command_table.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::config {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The pretty form: two-space indent, members in declared order, no trailing newline.
constexpr const char* kDefaultsFile = R"({
  "general": {
    "theme": "dark",
    "language": "zh-CN",
    "auto_start": false
  },
  "rules": {
    "rules": []
  },
  "image": {
    "quality": 85,
    "max_width": null,
    "max_height": null,
    "format": "jpeg",
    "strip_exif": true
  }
})";

// The compact form, which get_config replies with.
constexpr const char* kDefaultsCompact =
    R"({"general":{"theme":"dark","language":"zh-CN","auto_start":false},"rules":{"rules":[]},)"
    R"("image":{"quality":85,"max_width":null,"max_height":null,"format":"jpeg",)"
    R"("strip_exif":true}})";

using testing::FakeApp;

// The per-user data folder pointed at a temporary folder for the test's life.
class Settings : public ::testing::Test {
 protected:
  // Points XDG_DATA_HOME at the temporary folder so the data folder resolves inside it, and
  // restores the old value or unsets it on destruction; managing a default AppState gives the
  // commands a held config to read and replace.
  Settings() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
    ::setenv("XDG_DATA_HOME", home_.str().c_str(), 1);
    registry_.manage(AppState{});
  }
  ~Settings() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  // The file lives at <data home>/<kAppIdentifier>/config.json.
  fs::path file() const { return home_ / kAppIdentifier / "config.json"; }
  void write_file(std::string_view text) const { TempDir::write_at(file(), text); }
  // Dispatches through the real command table, so the same save_config the page calls is the one
  // under test.
  commands::Reply call(std::string_view name, std::string_view args = "{}") {
    return commands::dispatch(startup::command_table(), name, commands::Payload(*json::parse(args)),
                              app_);
  }
  std::string held() { return call("get_config").json; }

  TempDir home_;
  std::optional<std::string> saved_;
  commands::StateRegistry registry_;
  FakeApp app_{registry_};
};

TEST(AppConfigRecord, DefaultsWriteTheFileFormAndTheCompactReply) {
  EXPECT_EQ(json::to_pretty(AppConfig{}), kDefaultsFile);
  EXPECT_EQ(json::to_compact(AppConfig{}), kDefaultsCompact);
}

// Without a file, load keeps the defaults and creates nothing.
TEST_F(Settings, WithoutAFileTheDefaultsAreHeldAndNothingIsWritten) {
  load_config(app_);
  EXPECT_EQ(held(), kDefaultsCompact);
  EXPECT_FALSE(fs::exists(file()));
}

// Record members keep their declared order, but the free-form params object is sorted by key at
// every level, in the file and in the reply; quality 4294967295 fits u32, and the omitted
// max_height becomes null.
TEST_F(Settings, SaveWritesThePrettyFileAndHoldsTheRecord) {
  auto r = call("save_config", R"({"config": {"general": {"theme": "solarized", "language": "en",
      "auto_start": true}, "rules": {"rules": [{"rule_type": "replace", "enabled": true,
      "params": {"to": "b", "from": "a", "nested": {"z": 1, "a": [1, {}]}}}]},
      "image": {"quality": 4294967295, "max_width": 800, "format": "png", "strip_exif": false}}})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(read_file(file()), R"({
  "general": {
    "theme": "solarized",
    "language": "en",
    "auto_start": true
  },
  "rules": {
    "rules": [
      {
        "rule_type": "replace",
        "params": {
          "from": "a",
          "nested": {
            "a": [
              1,
              {}
            ],
            "z": 1
          },
          "to": "b"
        },
        "enabled": true
      }
    ]
  },
  "image": {
    "quality": 4294967295,
    "max_width": 800,
    "max_height": null,
    "format": "png",
    "strip_exif": false
  }
})");
  EXPECT_EQ(
      held(),
      R"({"general":{"theme":"solarized","language":"en","auto_start":true},"rules":{"rules":)"
      R"([{"rule_type":"replace","params":{"from":"a","nested":{"a":[1,{}],"z":1},"to":"b"},)"
      R"("enabled":true}]},"image":{"quality":4294967295,"max_width":800,"max_height":null,)"
      R"("format":"png","strip_exif":false}})");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(Settings, LoadFallsBackToTheDefaultsWholeAndLeavesTheFile) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string good = kDefaultsCompact;
  // Any flaw loads the complete defaults, never part of the file, and the file is left as it was;
  // a member named twice fails here, while save_config keeps the last value instead.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"byte-order mark", "\xEF\xBB\xBF" + good},
      {"not UTF-8",
       R"({"general":{"theme":"d)"
       "\xFF"
       R"(rk","language":"en","auto_start":false},)"
       R"("rules":{"rules":[]},"image":{"quality":85,"format":"jpeg","strip_exif":true}})"},
      {"general lacks auto_start",
       R"({"general":{"theme":"light","language":"en"},"rules":{"rules":[]},)"
       R"("image":{"quality":1,"format":"png","strip_exif":true}})"},
      {"theme named twice",
       R"({"general":{"theme":"light","theme":"dark","language":"en","auto_start":true},)"
       R"("rules":{"rules":[]},"image":{"quality":1,"format":"png","strip_exif":true}})"},
      {"quality negative",
       R"({"general":{"theme":"light","language":"en","auto_start":true},"rules":{"rules":[]},)"
       R"("image":{"quality":-1,"format":"png","strip_exif":true}})"},
      {"quality with a fraction",
       R"({"general":{"theme":"light","language":"en","auto_start":true},"rules":{"rules":[]},)"
       R"("image":{"quality":1.0,"format":"png","strip_exif":true}})"},
      {"text after the record", good + " x"},
      {"list of the wrong length", R"([{"theme":"light","language":"en","auto_start":true}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.text);
    load_config(app_);
    EXPECT_EQ(held(), kDefaultsCompact);
    EXPECT_EQ(read_file(file()), c.text);
  }
}

TEST_F(Settings, LoadAcceptsListsMissingLimitsAndUnknownMembers) {
  // Records may be positional lists (a rule as [type, params, enabled]), optional limits may be
  // missing, and unknown members are ignored.
  write_file(R"([
    {"theme": "light", "language": "en", "auto_start": true, "extra": [1, {"x": 2}]},
    [[["number", null, false]]],
    {"quality": 70, "max_height": 600, "format": "webp", "strip_exif": false, "unknown": 1}
  ])");
  load_config(app_);
  EXPECT_EQ(held(),
            R"({"general":{"theme":"light","language":"en","auto_start":true},"rules":{"rules":)"
            R"([{"rule_type":"number","params":null,"enabled":false}]},"image":{"quality":70,)"
            R"("max_width":null,"max_height":600,"format":"webp","strip_exif":false}})");

  // The next save writes objects, null limits, and drops the unknown members.
  auto config = json::from_text<AppConfig>(held());
  ASSERT_TRUE(config);
  ASSERT_TRUE(call("save_config", R"({"config":)" + held() + "}").ok);
  EXPECT_EQ(read_file(file()), json::to_pretty(*config));
  EXPECT_FALSE(fs::exists(file().string() + ".bak"));
}

TEST_F(Settings, UnreadableArgumentsChangeNothing) {
  write_file(kDefaultsFile);
  load_config(app_);
  struct Case {
    const char* args;
    const char* reply;
  };
  // Each rejected save returns its reading error and changes neither the held config nor the file.
  const Case cases[] = {
      {"{}",
       "invalid args `config` for command `save_config`: command save_config missing required "
       "key config"},
      {R"({"config": {"general": {"theme": "a", "language": "b", "auto_start": true},
           "rules": {"rules": []}}})",
       "invalid args `config` for command `save_config`: missing field `image`"},
      {R"({"config": {"general": {"theme": "a", "language": "b", "auto_start": true},
           "rules": {"rules": []}, "image": {"quality": 4294967296, "format": "jpeg",
           "strip_exif": true}}})",
       "invalid args `config` for command `save_config`: invalid value: integer `4294967296`, "
       "expected u32"},
      {R"({"config": {"general": {"theme": "a", "language": "b", "auto_start": true},
           "rules": {"rules": []}, "image": {"quality": -1, "format": "jpeg",
           "strip_exif": true}}})",
       "invalid args `config` for command `save_config`: invalid value: integer `-1`, expected "
       "u32"},
      {R"({"config": {"general": 1, "rules": {"rules": []}, "image": {}}})",
       "invalid args `config` for command `save_config`: invalid type: integer `1`, expected "
       "struct GeneralConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = call("save_config", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure_text(), c.reply);
    EXPECT_EQ(held(), kDefaultsCompact);
    EXPECT_EQ(read_file(file()), kDefaultsFile);
  }
  // A member named twice in the argument's text keeps its last value.
  ASSERT_TRUE(call("save_config", R"({"config": {"general": {"theme": "a", "theme": "light",
      "language": "b", "auto_start": true}, "rules": {"rules": []}, "image": {"quality": 1,
      "format": "jpeg", "strip_exif": true}}})")
                  .ok);
  EXPECT_TRUE(held().starts_with(R"({"general":{"theme":"light",)")) << held();
}

// When the last load failed, the first save moves the old file to .bak, replacing an earlier
// backup; once a save has succeeded, later saves leave .bak alone.
TEST_F(Settings, FirstSaveOverAFileThatDidNotLoadKeepsItAside) {
  const std::string broken = R"({"general": {"theme": "light", "language": "en"}})";
  write_file(broken);
  TempDir::write_at(file().string() + ".bak", "older backup");
  load_config(app_);
  const std::string saved = R"({"config":)" + std::string(kDefaultsCompact) + "}";
  ASSERT_TRUE(call("save_config", saved).ok);
  EXPECT_EQ(read_file(file().string() + ".bak"), broken);
  EXPECT_EQ(read_file(file()), kDefaultsFile);

  // Later saves overwrite the good file and leave the backup alone.
  ASSERT_TRUE(call("save_config", saved).ok);
  EXPECT_EQ(read_file(file().string() + ".bak"), broken);
}

// A huge "config.json" was read whole at every start.
TEST_F(Settings, FileOverTheSizeLimitLoadsAsDefaultsAndIsKeptAsideOnSave) {
  // The record is padded with spaces to an exact size: at kMaxStoredFileBytes it still loads, one
  // byte more loads the defaults, and the following save keeps the oversized file whole as .bak.
  const std::string record =
      R"({"general":{"theme":"light","language":"en","auto_start":false},"rules":{"rules":[]},)"
      R"("image":{"quality":85,"format":"jpeg","strip_exif":true}})";
  auto padded = [&](std::uint64_t size) { return record + std::string(size - record.size(), ' '); };

  write_file(padded(kMaxStoredFileBytes));
  load_config(app_);
  EXPECT_TRUE(held().starts_with(R"({"general":{"theme":"light",)")) << "at the limit it loads";

  write_file(padded(kMaxStoredFileBytes + 1));
  load_config(app_);
  EXPECT_EQ(held(), kDefaultsCompact);
  ASSERT_TRUE(call("save_config", R"({"config":)" + std::string(kDefaultsCompact) + "}").ok);
  EXPECT_EQ(fs::file_size(file().string() + ".bak"), kMaxStoredFileBytes + 1);
  EXPECT_EQ(read_file(file()), kDefaultsFile);
}

// A linked "config.json" was once replaced by a copy, leaving the file it led to stale.
TEST_F(Settings, SaveWritesThroughALinkedFile) {
  // The save writes into the link's target and leaves the link itself as a link.
  const fs::path real = home_ / "dotfiles" / "config.json";
  TempDir::write_at(real, "{}");
  fs::create_directories(file().parent_path());
  fs::create_symlink(real, file());
  ASSERT_TRUE(call("save_config", R"({"config":)" + std::string(kDefaultsCompact) + "}").ok);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(real), kDefaultsFile);
}

TEST_F(Settings, AFileThatDidNotLoadBehindALinkIsSetAsideBesideItAndTheLinkStays) {
  // The broken target's backup is put beside the target, not beside the link.
  const fs::path real = home_ / "dotfiles" / "config.json";
  TempDir::write_at(real, "{broken");
  fs::create_directories(file().parent_path());
  fs::create_symlink(real, file());
  load_config(app_);
  ASSERT_TRUE(call("save_config", R"({"config":)" + std::string(kDefaultsCompact) + "}").ok);
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_file(real.string() + ".bak"), "{broken");
  EXPECT_EQ(read_file(real), kDefaultsFile);
}

TEST_F(Settings, SaveFailsWithTheSystemTextWhenTheFolderCannotBeMade) {
  // A file occupies the data folder's path, so the save fails with the system's "(os error N)"
  // text, and the held config stays the defaults because a failed save replaces nothing.
  TempDir::write_at(home_ / kAppIdentifier, "a file where the data folder belongs");
  auto r = call("save_config", R"({"config":)" + std::string(kDefaultsCompact) + "}");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.failure_text().ends_with(")")) << r.failure_text();
  EXPECT_NE(r.failure_text().find("(os error "), std::string::npos) << r.failure_text();
  EXPECT_EQ(held(), kDefaultsCompact);
}

}  // namespace
}  // namespace tolvik::config
