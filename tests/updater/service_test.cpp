// The update service by the bridge's names: the offer as the page reads it, the download's
// messages on the request's channel in order, install by the offer and its package, and `close`.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "updater/service.hpp"
#include "updater/signed_feed.hpp"

namespace tolvik::updater {
namespace {

using namespace std::chrono_literals;

// Asks `updater` by the bridge's names, keeping the channel's messages.
struct Asker {
  Updater& updater;
  std::vector<json::Value> messages;

  commands::Reply operator()(std::string_view name, json::Value args) {
    auto reply = answer(updater, name, commands::Payload(std::move(args)),
                        [&](const json::Value& m) { messages.push_back(m); });
    EXPECT_TRUE(reply);
    return reply ? *reply : commands::Reply::failure("no reply");
  }
};

const std::vector<std::string> kDownloadMessages = {
    R"({"data":{"contentLength":11},"event":"Started"})",
    R"({"data":{"chunkLength":11},"event":"Progress"})", R"({"event":"Finished"})"};

std::vector<std::string> dumped(const std::vector<json::Value>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(json::dump(m));
  return out;
}

TEST(UpdaterService, CheckDownloadOnItsChannelInstallAndClose) {
  testing::TempDir dir;
  auto program = dir.write("tolvik", "old");
  const std::string package = "new program";
  testing::SignedFeed feed(package);
  Updater updater(feed.settings(program));
  Asker ask{updater, {}};

  auto offer = ask(kCheck, json::Value::object());
  ASSERT_TRUE(offer.ok) << offer.json;
  EXPECT_EQ(offer.json,
            R"({"body":null,"currentVersion":"1.1.2","date":null,"rid":1,"version":"2.0.0"})");

  auto downloaded = ask(kDownload, {{"rid", 1}});
  ASSERT_TRUE(downloaded.ok) << downloaded.json;
  EXPECT_EQ(dumped(ask.messages), kDownloadMessages);

  // The reply names the package, which install takes beside the offer.
  EXPECT_EQ(downloaded.json, "2");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}, {"package", 9}}).failure_text(),
            "没有这个安装包，请重新下载");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}, {"package", "2"}}).failure_text(),
            "invalid args `package` for command `plugin:updater|install`: invalid type: string "
            "\"2\", expected usize");
  EXPECT_EQ(testing::read_file(program), "old");
  auto installed = ask(kInstall, {{"rid", 1}, {"package", 2}});
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(testing::read_file(program), package);
  // Without a package, the offer's newest one.
  installed = ask(kInstall, {{"rid", 1}});
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(testing::read_file(program), package);

  // Closing the offer releases its package and deletes the file.
  EXPECT_EQ(ask(kClose, {{"rid", 1}}).json, "null");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  auto again = ask(kClose, {{"rid", 1}});
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.failure_text(), "resource id 1 is invalid");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}}).failure_text(), "没有这个更新的安装包，请先下载");
  EXPECT_FALSE(
      answer(updater, "plugin:updater|other", commands::Payload(json::Value::object()), nullptr));
}

TEST(UpdaterService, DownloadAndInstallReplacesTheProgramInOneRequest) {
  testing::TempDir dir;
  auto program = dir.write("tolvik", "old");
  testing::SignedFeed feed("new program");
  Updater updater(feed.settings(program));
  Asker ask{updater, {}};

  EXPECT_EQ(ask(kDownloadAndInstall, {{"rid", 1}}).failure_text(), "没有这个更新，请重新检查更新");
  ASSERT_TRUE(ask(kCheck, json::Value::object()).ok);
  auto installed = ask(kDownloadAndInstall, {{"rid", 1}});
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(dumped(ask.messages), kDownloadMessages);
  EXPECT_EQ(testing::read_file(program), "new program");
  // The package it downloaded is held with the offer until the offer closes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_EQ(ask(kClose, {{"rid", 1}}).json, "null");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace tolvik::updater
