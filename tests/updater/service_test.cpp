// The update service by the bridge's names: the offer as the page reads it, the download's
// messages on the request's channel in order, install by the offer and its package, and `close`.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/json.hpp"
#include "support/temp_dir.hpp"
#include "updater/feed_server.hpp"
#include "updater/service.hpp"
#include "updater/signing.hpp"

namespace tolvik::updater {
namespace {

using namespace std::chrono_literals;

TEST(UpdaterService, CheckDownloadOnItsChannelInstallAndClose) {
  testing::TempDir dir;
  auto program = dir.write("tolvik", "old");
  testing::FeedServer server;
  testing::SigningKey key({1, 1, 1, 1, 1, 1, 1, 1});
  const std::string package = "new program";
  server.route("/pkg", {200, package});
  server.route("/latest.json",
               {200, json::dump({{"version", "2.0.0"},
                                 {"platforms",
                                  {{"linux-x86_64",
                                    {{"url", server.url("/pkg")},
                                     {"signature", key.signature(package, "2.0.0")}}}}}})});
  Settings s;
  s.endpoints = {server.url("/latest.json")};
  s.pubkey = key.pubkey();
  s.target = "linux-x86_64";
  s.executable = program.string();
  Updater updater(s);
  auto ask = [&](std::string_view name, json::Value args, std::vector<json::Value>* channel) {
    auto reply = answer(updater, name, commands::Payload(std::move(args)),
                        [&](const json::Value& m) { channel->push_back(m); });
    EXPECT_TRUE(reply);
    return reply ? *reply : commands::Reply::failure("no reply");
  };

  std::vector<json::Value> messages;
  auto offer = ask(kCheck, json::Value::object(), &messages);
  ASSERT_TRUE(offer.ok) << offer.json;
  EXPECT_EQ(offer.json,
            R"({"body":null,"currentVersion":"1.1.2","date":null,"rid":1,"version":"2.0.0"})");

  auto downloaded = ask(kDownload, {{"rid", 1}}, &messages);
  ASSERT_TRUE(downloaded.ok) << downloaded.json;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(json::dump(messages[0]), R"({"data":{"contentLength":11},"event":"Started"})");
  EXPECT_EQ(json::dump(messages[1]), R"({"data":{"chunkLength":11},"event":"Progress"})");
  EXPECT_EQ(json::dump(messages[2]), R"({"event":"Finished"})");

  // The reply names the package, which install takes beside the offer.
  EXPECT_EQ(downloaded.json, "2");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}, {"package", 9}}, &messages).failure_text(),
            "没有这个安装包，请重新下载");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}, {"package", "2"}}, &messages).failure_text(),
            "invalid args `package` for command `plugin:updater|install`: invalid type: string "
            "\"2\", expected usize");
  EXPECT_EQ(testing::read_file(program), "old");
  auto installed = ask(kInstall, {{"rid", 1}, {"package", 2}}, &messages);
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(testing::read_file(program), package);
  // Without a package, the offer's newest one.
  installed = ask(kInstall, {{"rid", 1}}, &messages);
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(testing::read_file(program), package);

  // Closing the offer releases its package and deletes the file.
  EXPECT_EQ(ask(kClose, {{"rid", 1}}, &messages).json, "null");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  auto again = ask(kClose, {{"rid", 1}}, &messages);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.failure_text(), "resource id 1 is invalid");
  EXPECT_EQ(ask(kInstall, {{"rid", 1}}, &messages).failure_text(),
            "没有这个更新的安装包，请先下载");
  EXPECT_FALSE(
      answer(updater, "plugin:updater|other", commands::Payload(json::Value::object()), nullptr));
}

}  // namespace
}  // namespace tolvik::updater
