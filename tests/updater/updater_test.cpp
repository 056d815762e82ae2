// The update service against a feed on this machine: an offer found, downloaded with its
// progress messages in order, verified and installed over a copy of a program that then runs;
// and every refusal, each with its text, the program untouched and no file left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

#include "json/json.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "updater/feed_server.hpp"
#include "updater/signing.hpp"
#include "updater/updater.hpp"

namespace tolvik::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr KeyId kId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr const char* kFeedPath = "/downloads/tolvik/latest.json";
constexpr const char* kOldProgram = "#!/bin/sh\necho old \"$@\"\n";
constexpr const char* kNewProgram = "#!/bin/sh\necho new 1.2.0 \"$@\"\n";

std::string manifest(std::string_view version, const std::string& url,
                     const std::string& signature) {
  json::Value m = {
      {"version", std::string(version)},
      {"notes", "修复若干问题"},
      {"pub_date", "2026-12-01T08:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", url}, {"signature", signature}}},
        {"windows-x86_64", {{"url", "https://example.invalid/x.exe"}, {"signature", "c2ln"}}}}}};
  return json::dump(m);
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program_ = dir_.write("tolvik", kOldProgram);
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  Settings settings() const {
    Settings s;
    s.endpoints = {server_.url(kFeedPath)};
    s.pubkey = key_.pubkey();
    s.target = "linux-x86_64";
    s.executable = program_.string();
    s.network.connect_timeout = 2s;
    s.network.stall_timeout = 500ms;
    return s;
  }

  // Serves a feed offering `version` and its package, signed by `signer`.
  void publish(std::string_view version, const std::string& package,
               const testing::SigningKey& signer, bool send_length = true) {
    testing::CannedResponse r(200, package);
    server_.route("/pkg", send_length ? r : std::move(r).without_length());
    server_.route(kFeedPath, testing::CannedResponse(200, manifest(version, server_.url("/pkg"),
                                                                   signer.signature(package))));
  }

  // Checks for the published offer and downloads its package: the offer's id and the result.
  static std::pair<Rid, commands::AppResult<Rid>> download_offered(Updater& updater) {
    auto offer = updater.check();
    if (!offer || !*offer) {
      ADD_FAILURE() << "no offer: " << (offer ? "null" : offer.error().display());
      return {0, std::unexpected(commands::AppError::other("no offer"))};
    }
    return {(*offer)->rid, updater.download((*offer)->rid, [](const DownloadEvent&) {})};
  }

  std::set<std::string> folder() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }
  void expect_untouched() const {
    EXPECT_EQ(testing::read_file(program_), kOldProgram);
    EXPECT_EQ(folder(), std::set<std::string>{"tolvik"});
  }

  testing::TempDir dir_;
  fs::path program_;
  testing::FeedServer server_;
  testing::SigningKey key_{kId};
};

std::vector<json::Value> messages;
auto record = [](const DownloadEvent& e) { messages.push_back(download_message(e)); };

TEST_F(UpdaterTest, OfferDownloadedWithProgressInOrderAndInstalledProgramRuns) {
  std::string package = kNewProgram + std::string(100'000, '#') + "\n";
  publish("1.2.0", package, key_);
  Updater updater(settings());

  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error().display();
  ASSERT_TRUE(*offer);
  json::Value reply = offer_json(**offer);
  EXPECT_EQ(reply["version"], "1.2.0");
  EXPECT_EQ(reply["currentVersion"], "1.1.2");
  EXPECT_EQ(reply["date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(reply["body"], "修复若干问题");
  EXPECT_TRUE(reply["rid"].is_number_unsigned());

  messages.clear();
  auto pkg = updater.download((*offer)->rid, record);
  ASSERT_TRUE(pkg) << pkg.error().display();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(json::dump(messages.front()),
            fmt::format(R"({{"data":{{"contentLength":{}}},"event":"Started"}})", package.size()));
  EXPECT_EQ(json::dump(messages.back()), R"({"event":"Finished"})");
  std::uint64_t total = 0;
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress");
    total += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(testing::read_file(program_), kOldProgram);  // nothing replaced before install

  auto installed = updater.install((*offer)->rid, *pkg);
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(testing::read_file(program_), package);
  EXPECT_EQ(fs::status(program_).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto ran = platform::run_process(program_.string(), {"--flag"});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "new 1.2.0 --flag\n");

  // Releasing the package deletes its file; the installed program stays.
  EXPECT_TRUE(updater.close(*pkg));
  EXPECT_FALSE(updater.close(*pkg));
  EXPECT_EQ(folder(), std::set<std::string>{"tolvik"});
}

TEST_F(UpdaterTest, ServerWithoutLengthGivesStartedWithoutContentLength) {
  publish("1.2.0", kNewProgram, key_, false);
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer && *offer);
  messages.clear();
  auto pkg = updater.download((*offer)->rid, record);
  ASSERT_TRUE(pkg) << pkg.error().display();
  EXPECT_EQ(json::dump(messages.front()), R"({"data":{},"event":"Started"})");
  EXPECT_EQ(json::dump(messages.back()), R"({"event":"Finished"})");
  // Left-over packages go when the service does (the program's exit).
  EXPECT_EQ(folder().size(), 2u);
  updater.release_all();
  expect_untouched();
}

TEST_F(UpdaterTest, NothingNewerIsNull) {
  for (const char* version : {"1.1.2", "1.1.1", "1.0.9", "1.1.2-beta.3", "0.9.0", "v1.1.2"}) {
    SCOPED_TRACE(version);
    publish(version, kNewProgram, key_);
    Updater updater(settings());
    auto offer = updater.check();
    ASSERT_TRUE(offer) << offer.error().display();
    EXPECT_FALSE(*offer);
  }
  // Nothing newer: what the feed holds for other platforms does not matter.
  server_.route(kFeedPath, {200, R"({"version": "1.0.0", "platforms": {}})"});
  auto older = Updater(settings()).check();
  ASSERT_TRUE(older) << older.error().display();
  EXPECT_FALSE(*older);

  publish("1.1.3-rc.1", kNewProgram, key_);
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->version, "1.1.3-rc.1");
}

TEST_F(UpdaterTest, PackagesThatDoNotVerifyAreDeletedAndNothingIsReplaced) {
  testing::SigningKey impostor(kId), stranger({9, 9, 9, 9, 9, 9, 9, 9});
  struct Case {
    const char* name;
    std::string signature;
    std::string message;
  };
  const std::string package = kNewProgram;
  const Case cases[] = {
      {"tampered package", key_.signature(package + " "), "安装包签名校验失败"},
      {"wrong key", impostor.signature(package), "安装包签名校验失败"},
      {"another key id", stranger.signature(package),
       "安装包签名所用的密钥 0909090909090909 与更新公钥 8877665544332211 不符"},
      {"malformed signature", "bm90IGEgc2lnbmF0dXJl", "安装包签名格式错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/pkg", testing::CannedResponse(200, package));
    server_.route(kFeedPath, testing::CannedResponse(
                                 200, manifest("1.2.0", server_.url("/pkg"), c.signature)));
    Updater updater(settings());
    auto [rid, pkg] = download_offered(updater);
    ASSERT_FALSE(pkg);
    EXPECT_EQ(pkg.error().display(), c.message);
    expect_untouched();
  }
}

TEST_F(UpdaterTest, FeedFailuresAreClearErrors) {
  const std::string feed = server_.url(kFeedPath);
  struct Case {
    const char* name;
    testing::CannedResponse response;
    std::string message;
  };
  const Case cases[] = {
      {"missing version",
       {200, R"({"platforms": {}})"},
       "更新清单格式错误: missing field `version` at line 1 column 17"},
      {"not JSON", {200, "<html>"}, "更新清单格式错误: expected value at line 1 column 1"},
      {"no package for this platform",
       {200, R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "u",
            "signature": "s"}}})"},
       "更新清单中没有适用于 linux-x86_64 的安装包"},
      {"entry without signature",
       {200, R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "u"}}})"},
       "更新清单格式错误: platforms.linux-x86_64: missing field `signature`"},
      {"bad version",
       {200, R"({"version": "latest", "platforms": {}})"},
       "更新清单的版本号无效: latest"},
      {"not UTF-8", {200, "{\"version\": \"1.2.0\xff\"}"}, "更新清单不是有效的 UTF-8 文本"},
      {"larger than 1 MiB",
       {200, std::string(kMaxFeedBytes + 1, ' ')},
       "获取更新清单失败 " + feed + ": 数据超过 1048576 字节的上限"},
      {"redirect to http", testing::CannedResponse::redirect("http://127.0.0.1:1/latest.json"),
       "获取更新清单失败 " + feed +
           ": 服务器重定向到非 HTTPS 地址: http://127.0.0.1:1/latest.json"},
      {"not found", {404, "gone"}, "获取更新清单失败 " + feed + ": 服务器返回 HTTP 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route(kFeedPath, c.response);
    Updater updater(settings());
    auto offer = updater.check();
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error().display(), c.message);
  }
  // Without a length header a large feed is cut off just the same.
  server_.route(kFeedPath,
                testing::CannedResponse(200, std::string(kMaxFeedBytes + 1, ' ')).without_length());
  Updater updater(settings());
  EXPECT_EQ(updater.check().error().display(),
            "获取更新清单失败 " + feed + ": 数据超过 1048576 字节的上限");
}

TEST_F(UpdaterTest, UnreachableAndStalledServersAreClearErrors) {
  auto s = settings();
  s.endpoints = {"http://127.0.0.1:1/downloads/tolvik/latest.json"};
  auto unreachable = Updater(s).check();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().display().starts_with(
      "获取更新清单失败 http://127.0.0.1:1/downloads/tolvik/latest.json: 无法连接服务器 ("))
      << unreachable.error().display();

  server_.route(kFeedPath,
                testing::CannedResponse(200, manifest("1.2.0", "u", "s")).stalling_after(10));
  auto stalled = Updater(settings()).check();
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().display().find("服务器长时间无响应"), std::string::npos)
      << stalled.error().display();

  // A package that stalls half way is given up and deleted.
  std::string package = kNewProgram;
  server_.route("/pkg", testing::CannedResponse(200, package).stalling_after(5));
  server_.route(kFeedPath, testing::CannedResponse(200, manifest("1.2.0", server_.url("/pkg"),
                                                                 key_.signature(package))));
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().display().rfind(
                "下载更新失败 " + server_.url("/pkg") + ": 服务器长时间无响应", 0),
            0u)
      << pkg.error().display();
  expect_untouched();
}

TEST_F(UpdaterTest, PackageAddressMustBeHttpsOrLoopback) {
  server_.route(kFeedPath, testing::CannedResponse(200, manifest("1.2.0", "http://example.com/pkg",
                                                                 key_.signature("x"))));
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().display(), "下载更新失败: 只接受 HTTPS 地址: http://example.com/pkg");
  expect_untouched();
}

TEST_F(UpdaterTest, UnconfiguredServiceAndPortableModeAreRefused) {
  for (auto clear :
       {+[](Settings& s) { s.endpoints.clear(); }, +[](Settings& s) { s.pubkey.clear(); }}) {
    auto s = settings();
    clear(s);
    EXPECT_EQ(Updater(s).check().error().display(), "更新服务未配置");
  }

  publish("1.2.0", kNewProgram, key_);
  Updater installed(settings());
  auto [rid, pkg] = download_offered(installed);
  ASSERT_TRUE(pkg);

  auto s = settings();
  s.portable = true;
  Updater portable(s);
  const std::string refused = "绿色版不提供在线升级，请下载新版本覆盖";
  EXPECT_EQ(portable.check().error().display(), refused);
  EXPECT_EQ(portable.download(rid, [](const DownloadEvent&) {}).error().display(), refused);
  EXPECT_EQ(portable.install(rid, *pkg).error().display(), refused);
  installed.release_all();
  expect_untouched();
}

TEST_F(UpdaterTest, UnknownOrReleasedResourcesAreRefused) {
  publish("1.2.0", kNewProgram, key_);
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_TRUE(pkg);
  EXPECT_EQ(updater.install(rid + 100, *pkg).error().display(), "安装包不属于这个更新");
  EXPECT_EQ(updater.install(rid, rid).error().display(), "没有这个安装包，请重新下载");
  EXPECT_TRUE(updater.close(*pkg));
  EXPECT_EQ(updater.install(rid, *pkg).error().display(), "没有这个安装包，请重新下载");
  EXPECT_TRUE(updater.close(rid));
  EXPECT_EQ(updater.download(rid, [](const DownloadEvent&) {}).error().display(),
            "没有这个更新，请重新检查更新");
  expect_untouched();
}

TEST_F(UpdaterTest, FailedInstallLeavesNoFileBehind) {
  publish("1.2.0", kNewProgram, key_);
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_TRUE(pkg);
  // A folder where the program was: the new file cannot be renamed over it.
  fs::remove(program_);
  fs::create_directory(program_);
  auto installed = updater.install(rid, *pkg);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().display(),
            "安装更新失败 " + program_.string() + ": Is a directory (os error 21)");
  updater.release_all();
  EXPECT_EQ(folder(), std::set<std::string>{"tolvik"});
}

TEST_F(UpdaterTest, NewInstanceGetsTheSameArgumentsAndEnvironment) {
  auto out = dir_ / "started.txt";
  auto script =
      dir_.write("starter", "#!/bin/sh\nprintf '%s|' \"$@\" \"$TOLVIK_RESTART_PROBE\" > \"" +
                                out.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("TOLVIK_RESTART_PROBE", "probe value", 1);
  auto s = settings();
  s.executable = script.string();
  auto started = Updater(s).start_new_instance();
  ::unsetenv("TOLVIK_RESTART_PROBE");
  ASSERT_TRUE(started) << started.error().display();
  // The child is ours to reap here; in the program the parent exits instead.
  int status = 0;
  ::wait(&status);
  std::string expected;
  for (const auto& a : platform::own_arguments()) expected += a + "|";
  EXPECT_EQ(testing::read_file(out), expected + "probe value|");
  auto argv = ::testing::internal::GetArgvs();
  EXPECT_EQ(platform::own_arguments(), std::vector<std::string>(argv.begin() + 1, argv.end()));
}

}  // namespace
}  // namespace tolvik::updater
