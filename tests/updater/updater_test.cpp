// The update service against a feed on this machine: an offer found, downloaded with its
// progress messages in order, verified and installed over a copy of a program that then runs;
// and every refusal, each with its text, the program untouched and no file left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

// The key id of the fixture's key and of the impostor. The "another key id" case expects refusal
// text that shows this id with its bytes reversed, as 8877665544332211, beside the stranger's
// 0909090909090909.
constexpr KeyId kId = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr const char* kFeedPath = "/downloads/tolvik/latest.json";
// Both programs are shell scripts that echo their arguments. After an install, running the file
// and getting "new 1.2.0 --flag" shows that the new script really took the old one's place.
constexpr const char* kOldProgram = "#!/bin/sh\necho old \"$@\"\n";
constexpr const char* kNewProgram = "#!/bin/sh\necho new 1.2.0 \"$@\"\n";

// Builds the feed's JSON. Only the "linux-x86_64" entry matches the target in settings(). The
// Windows entry's signature is not valid base64 of a signature file, so a test passes only if the
// updater ignores entries for other platforms.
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

// Each test gets a fresh temporary folder holding only the program "tolvik", a local feed server,
// and an Ed25519 key with id kId. expect_untouched() relies on that folder starting with the
// single file.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program_ = dir_.write("tolvik", kOldProgram);
    // Owner all, group read and execute. The install test checks that the replaced program keeps
    // exactly this mask.
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // A new Settings comes back on every call, so a test can change its copy without affecting later
  // Updaters.
  Settings settings() const {
    Settings s;
    s.endpoints = {server_.url(kFeedPath)};
    // The public key as base64 of minisign's public-key file text, the form the build carries.
    s.pubkey = key_.pubkey();
    s.target = "linux-x86_64";
    s.executable = program_.string();
    s.network.connect_timeout = 2s;
    // A short stall limit lets the stalling-server test fail within about half a second instead of
    // waiting out a long default.
    s.network.stall_timeout = 500ms;
    return s;
  }

  // Serves a feed offering `version` and its package, signed by `signer`.
  void publish(std::string_view version, const std::string& package,
               const testing::SigningKey& signer, bool send_length = true) {
    // With send_length false the package is served without a length header. The Started event then
    // carries empty data, as ServerWithoutLength... expects.
    testing::CannedResponse r(200, package);
    server_.route("/pkg", send_length ? r : std::move(r).without_length());
    // The feed's signature covers this package with a trusted comment naming the same version the
    // feed offers, so the signed version and the offered version agree.
    server_.route(kFeedPath,
                  testing::CannedResponse(200, manifest(version, server_.url("/pkg"),
                                                        signer.signature(package, version))));
  }

  // Checks for the published offer and downloads its package: the offer's id and the result.
  static std::pair<Rid, commands::AppResult<Rid>> download_offered(Updater& updater) {
    // The result has two levels: the outer one is false on an error, the inner one is empty when
    // nothing newer is offered. Both cases are reported here as a non-fatal failure. Returning rid
    // 0 with an error lets the caller's ASSERT on the package stop the test.
    auto offer = updater.check();
    if (!offer || !*offer) {
      ADD_FAILURE() << "no offer: " << (offer ? "null" : offer.error().display());
      return {0, std::unexpected(commands::AppError::other("no offer"))};
    }
    return {(*offer)->rid, updater.download((*offer)->rid, [](const DownloadEvent&) {})};
  }

  // File names directly in the temporary folder. Downloaded packages are stored beside the
  // program, so any name besides "tolvik" is a left-over.
  std::set<std::string> folder() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename());
    return names;
  }
  void expect_untouched() const {
    EXPECT_EQ(testing::read_file(program_), kOldProgram);
    EXPECT_EQ(folder(), std::set<std::string>{"tolvik"});
  }

  // Declared before program_, so the folder exists when the constructor writes the program into
  // it.
  testing::TempDir dir_;
  fs::path program_;
  testing::FeedServer server_;
  testing::SigningKey key_{kId};
};

// Shared by the tests that pass `record` as the progress callback. Each clears it right before its
// download, since earlier tests leave their events in it.
std::vector<json::Value> messages;
auto record = [](const DownloadEvent& e) { messages.push_back(download_message(e)); };

TEST_F(UpdaterTest, OfferDownloadedWithProgressInOrderAndInstalledProgramRuns) {
  // The padding line is a shell comment, so the script still runs. At about 100 KB the body should
  // arrive in more than one Progress chunk.
  std::string package = kNewProgram + std::string(100'000, '#') + "\n";
  publish("1.2.0", package, key_);
  Updater updater(settings());

  auto offer = updater.check();
  ASSERT_TRUE(offer) << offer.error().display();
  ASSERT_TRUE(*offer);
  json::Value reply = offer_json(**offer);
  EXPECT_EQ(reply["version"], "1.2.0");
  // 1.1.2 is the current version the offer reports. NothingNewerIsNull treats a feed offering
  // exactly this version as nothing newer.
  EXPECT_EQ(reply["currentVersion"], "1.1.2");
  EXPECT_EQ(reply["date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(reply["body"], "修复若干问题");
  EXPECT_TRUE(reply["rid"].is_number_unsigned());

  messages.clear();
  auto pkg = updater.download((*offer)->rid, record);
  ASSERT_TRUE(pkg) << pkg.error().display();
  // At least one Started, one Progress and one Finished.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(json::dump(messages.front()),
            fmt::format(R"({{"data":{{"contentLength":{}}},"event":"Started"}})", package.size()));
  EXPECT_EQ(json::dump(messages.back()), R"({"event":"Finished"})");
  std::uint64_t total = 0;
  // Every event between the first and the last must be Progress. Their chunk lengths must add up
  // exactly to the package size, so no byte is counted twice or missed.
  for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i]["event"], "Progress");
    total += messages[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(testing::read_file(program_), kOldProgram);  // nothing replaced before install

  auto installed = updater.install((*offer)->rid, *pkg);
  ASSERT_TRUE(installed) << installed.error().display();
  EXPECT_EQ(testing::read_file(program_), package);
  // The new file has the old program's permission bits, not the defaults of a freshly created
  // file.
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
  // Each version is not newer than 1.1.2: the same version, older ones, a pre-release of 1.1.2,
  // and 1.1.2 with a leading "v", which version_test shows compares equal. A fresh Updater per
  // version starts with no earlier offer.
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

  // A pre-release of a later patch still ranks above 1.1.2.
  publish("1.1.3-rc.1", kNewProgram, key_);
  Updater updater(settings());
  auto offer = updater.check();
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->version, "1.1.3-rc.1");
}

// What the signature can tell without the package (its key id, its signed comment and the
// version signed in it) once came only after the whole download, and any signed release
// installed under whatever version the feed named: a feed could offer an old one as new.
TEST_F(UpdaterTest, PackagesThatDoNotVerifyAreDeletedAndNothingIsReplaced) {
  // The impostor has a new random key pair but claims the fixture's id, so the id check passes and
  // the signatures fail. The stranger is refused on its id alone.
  testing::SigningKey impostor(kId), stranger({9, 9, 9, 9, 9, 9, 9, 9});
  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    bool fetched;  // whether the package is downloaded before it is refused
  };
  const std::string package = kNewProgram;
  // Signs the true package with any trusted comment the case needs, to test how the version is
  // read from that comment.
  auto signed_with = [&](std::string_view trusted) {
    return base64_encode(key_.signature_file(package, true, trusted));
  };
  const std::string wrong_version = "更新包版本与清单不符";
  const Case cases[] = {
      {"tampered package", key_.signature(package + " ", "1.2.0"), "安装包签名校验失败", true},
      {"wrong key", impostor.signature(package, "1.2.0"), "安装包签名的可信注释校验失败", false},
      {"another key id", stranger.signature(package, "1.2.0"),
       "安装包签名所用的密钥 0909090909090909 与更新公钥 8877665544332211 不符", false},
      {"malformed signature", "bm90IGEgc2lnbmF0dXJl", "安装包签名格式错误", false},
      {"legacy signature", key_.signature(package, "1.2.0", false),
       "安装包签名须为预哈希签名 (minisign -S 不加 -l)", false},
      {"no signed version", signed_with("timestamp:1\tfile:pkg"), wrong_version, false},
      {"an older release's version", key_.signature(package, "1.1.0"), wrong_version, false},
      {"a longer version", key_.signature(package, "1.2.0.1"), wrong_version, false},
      {"version inside another field", signed_with("timestamp:1\tfile:version:1.2.0"),
       wrong_version, false},
      {"version field of another name", signed_with("timestamp:1\tfile:pkg\tsubversion:1.2.0"),
       wrong_version, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/pkg", testing::CannedResponse(200, package));
    server_.route(kFeedPath, testing::CannedResponse(
                                 200, manifest("1.2.0", server_.url("/pkg"), c.signature)));
    Updater updater(settings());
    // The request count before this case. Only the difference shows whether this download fetched
    // the package.
    const int before = server_.requests("/pkg");
    auto [rid, pkg] = download_offered(updater);
    ASSERT_FALSE(pkg);
    EXPECT_EQ(pkg.error().display(), c.message);
    EXPECT_EQ(server_.requests("/pkg") - before, c.fetched ? 1 : 0);
    expect_untouched();
  }

  // The version may stand anywhere among the fields.
  server_.route(kFeedPath,
                testing::CannedResponse(
                    200, manifest("1.2.0", server_.url("/pkg"),
                                  signed_with("version:1.2.0\ttimestamp:1\tfile:pkg\thashed"))));
  // The signed comment above puts the version first and ends with a field that has no colon, and
  // the package still verifies.
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  EXPECT_TRUE(pkg) << pkg.error().display();
}

TEST_F(UpdaterTest, FeedFailuresAreClearErrors) {
  const std::string feed = server_.url(kFeedPath);
  struct Case {
    const char* name;
    testing::CannedResponse response;
    std::string message;
  };
  // A feed over the size limit is refused with a message naming 1048576 bytes. A redirect from the
  // feed to plain http is refused. Manifest errors carry the parser's position or the field path.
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
  // Without a length header the limit must be enforced while reading, not from a declared size.
  Updater updater(settings());
  EXPECT_EQ(updater.check().error().display(),
            "获取更新清单失败 " + feed + ": 数据超过 1048576 字节的上限");
}

TEST_F(UpdaterTest, UnreachableAndStalledServersAreClearErrors) {
  auto s = settings();
  // Port 1 on loopback is expected to refuse connections. The text after the fixed prefix comes
  // from the system, so only the prefix is compared.
  s.endpoints = {"http://127.0.0.1:1/downloads/tolvik/latest.json"};
  auto unreachable = Updater(s).check();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().display().starts_with(
      "获取更新清单失败 http://127.0.0.1:1/downloads/tolvik/latest.json: 无法连接服务器 ("))
      << unreachable.error().display();

  // The feed sends 10 bytes and then nothing, so the 500 ms stall limit from settings() ends the
  // check.
  server_.route(kFeedPath,
                testing::CannedResponse(200, manifest("1.2.0", "u", "s")).stalling_after(10));
  auto stalled = Updater(settings()).check();
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().display().find("服务器长时间无响应"), std::string::npos)
      << stalled.error().display();

  // A package that stalls half way is given up and deleted.
  std::string package = kNewProgram;
  // The package stops after 5 bytes. The partly written file must be deleted, which
  // expect_untouched() confirms.
  server_.route("/pkg", testing::CannedResponse(200, package).stalling_after(5));
  server_.route(kFeedPath,
                testing::CannedResponse(
                    200, manifest("1.2.0", server_.url("/pkg"), key_.signature(package, "1.2.0"))));
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_FALSE(pkg);
  // An rfind starting at position 0 returning 0 means the message begins with this prefix.
  // Whatever follows it is not fixed.
  EXPECT_EQ(pkg.error().display().rfind(
                "下载更新失败 " + server_.url("/pkg") + ": 服务器长时间无响应", 0),
            0u)
      << pkg.error().display();
  expect_untouched();
}

// A server that sent a byte a second held the download for ever: no pause ever reached the
// stall limit.
TEST_F(UpdaterTest, DownloadSlowerThanTheMinimumRateFails) {
  std::string package = kNewProgram + std::string(4000, '#');
  publish("1.2.0", package, key_);
  // One byte every 20 ms is about 50 bytes a second. The roughly 4000-byte package would take over
  // a minute at that pace, well past the 300 ms window.
  server_.route("/pkg", testing::CannedResponse(200, package).trickling(20ms));
  auto s = settings();
  s.network.min_rate = 1000;  // bytes a second; the trickle gives 50
  s.network.slow_window = 300ms;
  Updater updater(s);
  auto [rid, pkg] = download_offered(updater);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().display(), "下载更新失败 " + server_.url("/pkg") + ": 网络错误: 下载过慢");
  expect_untouched();

  // Above the rate, a download that takes a few windows goes through (with room to spare on a
  // busy machine: the trickle gives some hundred bytes a second).
  s.network.min_rate = 4;
  package = kNewProgram + std::string(300, '#');
  publish("1.2.0", package, key_);
  // publish routed /pkg above; this route replaces it with a 2 ms trickle. That is up to 500 bytes
  // a second against a minimum of 4.
  server_.route("/pkg", testing::CannedResponse(200, package).trickling(2ms));
  Updater patient(s);
  auto [rid2, got] = download_offered(patient);
  EXPECT_TRUE(got) << got.error().display();
}

// Files of a download or install killed with SIGKILL stayed beside the program for ever.
TEST_F(UpdaterTest, FirstCallRemovesItsOwnLeftOversOlderThanAnHour) {
  // Two hours old, past the one-hour age at which the service's own left-overs are removed.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // One name per pattern the service creates: ".tolvik-update-" and ".tolvik-" followed by sixteen
  // lowercase hex digits, the second with ".tmp". Both are aged, so both must go.
  const std::vector<std::string> ours = {".tolvik-update-0123456789abcdef",
                                         ".tolvik-fedcba9876543210.tmp"};
  const std::vector<std::string> kept = {
      ".tolvik-update-0123456789abcdee",  // young
      ".tolvik-fedcba9876543211.tmp",     // young
      ".tolvik-notes.tmp",                // not a name the service makes
      ".tolvik-update-0123456789ABCDEF",  // nor this
      "tolvik.tmp",
  };
  for (const auto& name : ours) fs::last_write_time(dir_.write(name, "x"), old);
  for (const auto& name : kept) dir_.write(name, "x");
  // Only the names from index 2 on are aged. They are kept because of their names, while the first
  // two are kept because they are young.
  for (std::size_t i = 2; i < kept.size(); ++i) fs::last_write_time(dir_ / kept[i], old);
  // A folder and a link of such names are not the service's files either.
  fs::create_directory(dir_ / ".tolvik-update-aaaaaaaaaaaaaaaa");
  fs::last_write_time(dir_ / ".tolvik-update-aaaaaaaaaaaaaaaa", old);
  const fs::path link = dir_ / ".tolvik-bbbbbbbbbbbbbbbb.tmp";
  fs::create_symlink("tolvik", link);
  // fs::last_write_time follows links, so utimensat with AT_SYMLINK_NOFOLLOW is used to age the
  // link itself rather than the program it points to.
  const timespec aged[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), aged, AT_SYMLINK_NOFOLLOW), 0);

  // The feed offers the current version, so check() finds nothing. The cleanup must still happen
  // on this first call.
  publish("1.1.2", kNewProgram, key_);
  Updater updater(settings());
  ASSERT_TRUE(updater.check());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"tolvik", ".tolvik-update-aaaaaaaaaaaaaaaa", ".tolvik-bbbbbbbbbbbbbbbb.tmp"});
  EXPECT_EQ(folder(), expected);

  // A portable copy leaves the folder alone.
  for (const auto& name : ours) fs::last_write_time(dir_.write(name, "x"), old);
  auto s = settings();
  s.portable = true;
  (void)Updater(s).check();
  for (const auto& name : ours) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
}

// The package was read into memory whole, twice: a 400 MB package took 405 MB.
TEST_F(UpdaterTest, PackageIsStreamedAndVerifiedInPieces) {
  constexpr std::size_t kBlocks = 1024;  // 64 MiB
  const auto& block = testing::CannedResponse::pattern_block();
  // The hash of the block repeated kBlocks times equals the hash of what pattern(kBlocks) streams.
  // The signature can therefore cover 64 MiB without the test holding them in memory.
  const std::string hash = testing::SigningKey::prehash(block, kBlocks);
  server_.route("/pkg", testing::CannedResponse::pattern(kBlocks));
  server_.route(kFeedPath,
                testing::CannedResponse(
                    200, manifest("1.2.0", server_.url("/pkg"),
                                  base64_encode(key_.signature_file_of_hash(
                                      hash, testing::SigningKey::release_comment("1.2.0"))))));
  // On Linux ru_maxrss is the process's peak resident size in kilobytes. It never goes down, so
  // the difference measures how far download and install raised the peak.
  auto peak_kib = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  Updater updater(settings());
  const long before = peak_kib();
  auto [rid, pkg] = download_offered(updater);
  ASSERT_TRUE(pkg) << pkg.error().display();
  auto installed = updater.install(rid, *pkg);
  ASSERT_TRUE(installed) << installed.error().display();
  // Under 16 MiB of growth for a 64 MiB package, so neither step can have held the whole package
  // in memory.
  EXPECT_LT(peak_kib() - before, 16 * 1024) << "KiB more at the peak";
  EXPECT_EQ(fs::file_size(program_), kBlocks * block.size());
  EXPECT_EQ(testing::read_file(program_).substr(0, block.size()), block);
}

// The package is checked again as it is copied into the program's place.
TEST_F(UpdaterTest, PackageChangedAfterTheDownloadIsNotInstalled) {
  publish("1.2.0", kNewProgram, key_);
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_TRUE(pkg);
  // Apart from the program, the folder holds only the downloaded package. Appending one byte to it
  // changes its hash after it was verified.
  for (const auto& name : folder()) {
    if (name != "tolvik") std::ofstream(dir_ / name, std::ios::app) << "#";
  }
  auto installed = updater.install(rid, *pkg);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().display(), "安装包签名校验失败");
  updater.release_all();
  expect_untouched();
}

TEST_F(UpdaterTest, PackageAddressMustBeHttpsOrLoopback) {
  // A plain http address off loopback is refused before any request. The signature over "x" is
  // never checked.
  server_.route(kFeedPath, testing::CannedResponse(200, manifest("1.2.0", "http://example.com/pkg",
                                                                 key_.signature("x", "1.2.0"))));
  Updater updater(settings());
  auto [rid, pkg] = download_offered(updater);
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().display(), "下载更新失败: 只接受 HTTPS 地址: http://example.com/pkg");
  expect_untouched();
}

TEST_F(UpdaterTest, UnconfiguredServiceAndPortableModeAreRefused) {
  // The unary plus turns each capture-free lambda into a function pointer, so both share one type
  // and fit in one initializer list. Each clears one of the two required settings.
  for (auto clear :
       {+[](Settings& s) { s.endpoints.clear(); }, +[](Settings& s) { s.pubkey.clear(); }}) {
    auto s = settings();
    clear(s);
    EXPECT_EQ(Updater(s).check().error().display(), "更新服务未配置");
  }

  publish("1.2.0", kNewProgram, key_);
  // A normal Updater produces the ids that the portable one is then given. The portable Updater
  // refuses all three calls even with ids that exist elsewhere.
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
  // An install with a package under an id that is not its offer. Passing the offer's id as the
  // package id gets the same message as a package already closed.
  EXPECT_EQ(updater.install(rid + 100, *pkg).error().display(), "安装包不属于这个更新");
  EXPECT_EQ(updater.install(rid, rid).error().display(), "没有这个安装包，请重新下载");
  EXPECT_TRUE(updater.close(*pkg));
  EXPECT_EQ(updater.install(rid, *pkg).error().display(), "没有这个安装包，请重新下载");
  // Closing the offer drops it, so a later download of that id is refused.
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

}  // namespace
}  // namespace tolvik::updater
