// The command bridge without a window: a fake native side records the scripts the bridge sends
// to the page and answers dialogs as a test says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "app/services.hpp"
#include "framework/bridge.hpp"
#include "framework/embedded.hpp"
#include "framework/services.hpp"
#include "json/json.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "updater/settings.hpp"
#include "updater/signed_feed.hpp"

namespace tolvik::framework {
namespace {

// Backend that records what the bridge asks of the native side: posted tasks wait in a queue until
// drain runs them on the test thread, scripts, messages and opened URIs accumulate, and each
// dialog answers at once with the answer a test has preset.
class FakeBackend final : public Backend {
 public:
  // Posting takes the mutex because services and emit may post from threads of their own while the
  // test thread drains.
  void post(std::function<void()> task) override {
    std::lock_guard l(mutex);
    tasks.push_back(std::move(task));
  }
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  void open_dialog(const OpenDialogOptions& options,
                   std::function<void(std::vector<std::string>)> done) override {
    // Kept so a test can check the title, default path and filters the page's request turned into.
    last_open = options;
    done(open_answer);
  }
  void save_dialog(const SaveDialogOptions&,
                   std::function<void(std::optional<std::string>)> done) override {
    done(save_answer);
  }
  void message_dialog(const MessageDialogOptions& options,
                      std::function<void(bool)> done) override {
    messages.push_back(options.message);
    done(true);
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  void exit(int code) override { exit_code = code; }
  void restart() override { restarted = true; }

  // Runs what was posted, as the UI thread would.
  void drain() {
    // Pops one task at a time under the lock and runs it outside the lock, so a task that posts
    // again does not deadlock, and work it posts is run within the same drain.
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard l(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  std::vector<std::string> scripts;
  std::vector<std::string> messages;
  std::vector<std::string> opened;
  OpenDialogOptions last_open;
  std::vector<std::string> open_answer;
  std::optional<std::string> save_answer;
  std::optional<int> exit_code;
  bool restarted = false;
};

// The page URI the bridge accepts as its own origin; tests pass other URIs to see requests
// refused.
constexpr std::string_view kPage = "tolvik://localhost/index.html";

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : context_(generate_context(embedded::assets(), embedded::script_hash())) {
    // "echo" declares one required string key "text" and returns it, so its replies show argument
    // checking; "count" only counts its runs, letting a test prove a refused request reached no
    // handler.
    table_.add<std::string>("echo", {"text"},
                            [](commands::AppHandle&, std::string text) { return text; });
    table_.add("count", [this](const commands::Args&, commands::AppHandle&) {
      ++command_runs_;
      return commands::Reply::success("null");
    });
    // The bridge gets every service the program uses, so permission checks run against the real
    // set.
    bridge_ = std::make_unique<Bridge>(
        backend_, context_, table_, app_,
        std::vector<Service>{
            app_service(), event_service(), resources_service(), text_file_service(),
            process_service(), dialog_service(), opener_service(), app::autostart_service(),
            app::updater_service(std::make_shared<updater::Updater>(updater::build_settings()))});
    // The bridge is started before any message is sent to it.
    bridge_->start();
  }

  // The message as the page's top frame sends it: with the run's token first.
  std::string from_page(std::string_view message) {
    std::string out(message);
    // Inserts the token right after the opening brace of an object message; for example {"id":1}
    // becomes {"token":"T","id":1}. A message that is not an object is sent unchanged.
    if (out.starts_with("{\"")) out.insert(1, fmt::format(R"("token":"{}",)", bridge_->token()));
    return out;
  }
  // Sends one message as it is and returns the scripts it caused once it has been handled.
  std::vector<std::string> send_raw(std::string message, std::string_view uri = kPage) {
    // Scripts are cleared first, so only those caused by this message are returned.
    backend_.scripts.clear();
    bridge_->receive("main", uri, std::move(message));
    // Waiting for the bridge to go idle before draining makes the reply the command thread posts
    // part of this drain.
    bridge_->wait_idle();
    backend_.drain();
    return backend_.scripts;
  }
  // Sends one request of the page from `uri` and returns the scripts it caused.
  std::vector<std::string> call(std::string_view message, std::string_view uri = kPage) {
    return send_raw(from_page(message), uri);
  }
  std::string reply(std::string_view message, std::string_view uri = kPage) {
    auto scripts = call(message, uri);
    // A count in place of the script makes a failed comparison show how many scripts arrived.
    return scripts.size() == 1 ? scripts[0] : "(" + std::to_string(scripts.size()) + " scripts)";
  }
  // Sends request `id` of the page and returns the scripts it caused up to its reply, which a
  // service may send later from a thread of its own.
  std::vector<std::string> until_replied(int id, std::string_view message) {
    auto seen = call(message);
    auto replied = [&] {
      for (bool ok : {true, false}) {
        // With its last character dropped, the reply script for `id` with an empty value is a
        // prefix of a reply to `id` with any value; both success and failure are tried.
        std::string start = reply_script(id, ok, "");
        start.pop_back();
        if (!seen.empty() && seen.back().starts_with(start)) return true;
      }
      return false;
    };
    // Polls for up to 30 seconds, yielding so the service's thread can post, and collects every
    // script drained on the way.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !replied() && std::chrono::steady_clock::now() < end;) {
      std::this_thread::yield();
      backend_.scripts.clear();
      backend_.drain();
      seen.insert(seen.end(), backend_.scripts.begin(), backend_.scripts.end());
    }
    return seen;
  }

  // Members are built in declaration order, so the backend, context, table and app exist before
  // bridge_ refers to them, and bridge_, declared last, is destroyed first.
  FakeBackend backend_;
  Context context_;
  commands::CommandTable table_;
  commands::StateRegistry registry_;
  // The app handle is built on registry_, which is declared before it.
  testing::FakeApp app_{registry_};
  int command_runs_ = 0;
  std::unique_ptr<Bridge> bridge_;
};

std::string ok(int id, std::string_view value) { return reply_script(id, true, value); }
// The error text is written as a JSON string, so err(5, "x") passes the value "x" with its quotes
// to the reply script.
std::string err(int id, std::string_view text) {
  std::string quoted;
  json::write_string(quoted, text);
  return reply_script(id, false, quoted);
}

TEST_F(BridgeTest, ProgramCommandsReachTheDispatcher) {
  // Non-ASCII text round-trips unchanged, and a missing required key fails with the dispatcher's
  // message naming key and command.
  EXPECT_EQ(reply(R"({"id":1,"cmd":"echo","args":{"text":"拓序"}})"), ok(1, R"("拓序")"));
  EXPECT_EQ(reply(R"({"id":2,"cmd":"echo","args":{}})"),
            err(2,
                "invalid args `text` for command `echo`: command echo missing required key "
                "text"));
}

TEST_F(BridgeTest, RequestsOfAForeignPageAreRefusedBeforeAnyHandler) {
  // Any URI but the program's own, the empty one included, is refused for program commands and
  // services alike.
  for (std::string_view uri : {"https://example.com/", "tolvik://localhost.example.com/",
                               "file:///tmp/x.html", "tolvik://other/index.html", ""}) {
    SCOPED_TRACE(uri);
    auto r = reply(R"({"id":3,"cmd":"count"})", uri);
    EXPECT_NE(r.find("__reply(3,false,"), std::string::npos) << r;
    r = reply(R"({"id":4,"cmd":"plugin:app|version"})", uri);
    EXPECT_NE(r.find("__reply(4,false,"), std::string::npos) << r;
  }
  // No refused request ran "count".
  EXPECT_EQ(command_runs_, 0);
}

TEST_F(BridgeTest, UnknownNamesAreNotFound) {
  // Names are matched exactly: another letter case or a trailing space is not found, and the
  // message repeats the name as sent, so "echo " gives two spaces.
  constexpr std::pair<std::string_view, std::string_view> kCases[] = {
      {R"({"id":5,"cmd":"Echo"})", "Command Echo not found"},
      {R"({"id":5,"cmd":"echo "})", "Command echo  not found"},
      {R"({"id":5,"cmd":"plugin:window|title"})", "Command plugin:window|title not found"},
  };
  for (const auto& [message, text] : kCases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(reply(message), err(5, text));
  }
}

TEST_F(BridgeTest, ServicesOutsideThePermissionSetAreRefused) {
  // Commands of services outside the window's permission set are refused, as are a service name
  // with no command and an empty service name. With code 3 in the args, an exit request that got
  // through would set exit_code.
  for (std::string_view cmd : {"plugin:process|exit", "plugin:shell|execute", "plugin:fs|read_file",
                               "plugin:dialog|ask", "plugin:app", "plugin:"}) {
    SCOPED_TRACE(cmd);
    auto r = reply(fmt::format(R"({{"id":6,"cmd":"{}","args":{{"code":3}}}})", cmd));
    EXPECT_NE(r.find("not allowed"), std::string::npos) << r;
  }
  EXPECT_FALSE(backend_.exit_code);
  // Only the window "main" has the set.
  backend_.scripts.clear();
  // Same page, same token, but the window label "other" has no permission set.
  bridge_->receive("other", kPage, from_page(R"({"id":7,"cmd":"plugin:app|version"})"));
  bridge_->wait_idle();
  backend_.drain();
  ASSERT_EQ(backend_.scripts.size(), 1u);
  EXPECT_NE(backend_.scripts[0].find("not allowed"), std::string::npos);
}

TEST_F(BridgeTest, TheAppServiceAnswersTheVersion) {
  EXPECT_EQ(reply(R"({"id":8,"cmd":"plugin:app|version"})"), ok(8, R"("1.1.2")"));
}

// The text file service reads and writes only paths a dialog has returned: a file that exists but
// was never chosen is refused, and a refused write leaves a file untouched and creates none.
TEST_F(BridgeTest, TextFilesOnlyAtPathsChosenInADialog) {
  testing::TempDir dir;
  auto chosen = dir.write("chosen.json", "{\"a\":1}").string();
  auto other = dir.write("other.txt", "secret").string();
  auto read = [&](const std::string& path) {
    return reply(fmt::format(
        R"({{"id":9,"cmd":"plugin:text|read_text_file","args":{{"path":{}}}}})", json::dump(path)));
  };
  // Reading before any dialog is refused even though the file exists.
  EXPECT_NE(read(chosen).find("not chosen"), std::string::npos);

  backend_.open_answer = {chosen};
  EXPECT_EQ(
      reply(
          R"({"id":10,"cmd":"plugin:dialog|open","args":{"title":"导入配方","defaultPath":"/in","filters":[{"name":"JSON","extensions":["json"]}]}})"),
      ok(10, json::dump(chosen)));
  // The dialog's options reach the backend as sent: title, default path and one filter.
  ASSERT_EQ(backend_.last_open.filters.size(), 1u);
  EXPECT_EQ(backend_.last_open.title, "导入配方");
  EXPECT_EQ(backend_.last_open.default_path, "/in");
  EXPECT_EQ(read(chosen), ok(9, R"("{\"a\":1}")"));
  EXPECT_NE(read(other).find("not chosen"), std::string::npos);

  auto target = (dir / "out.json").string();
  auto write = [&](const std::string& path) {
    return reply(fmt::format(
        R"({{"id":11,"cmd":"plugin:text|write_text_file","args":{{"path":{},"contents":"x"}}}})",
        json::dump(path)));
  };
  EXPECT_NE(write(other).find("not chosen"), std::string::npos);
  EXPECT_EQ(testing::read_file(other), "secret");
  EXPECT_NE(write(target).find("not chosen"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(target));

  // A save dialog's answer makes its path writable even though the file does not exist yet.
  backend_.save_answer = target;
  EXPECT_EQ(reply(R"({"id":12,"cmd":"plugin:dialog|save","args":{}})"), ok(12, json::dump(target)));
  EXPECT_EQ(write(target), ok(11, "null"));
  EXPECT_EQ(testing::read_file(target), "x");

  // A cancelled dialog chooses nothing.
  backend_.open_answer = {};
  EXPECT_EQ(reply(R"({"id":13,"cmd":"plugin:dialog|open","args":{"multiple":true}})"),
            ok(13, "null"));
}

TEST_F(BridgeTest, TheOpenerOpensOnlyWebAndMailAddresses) {
  // What reaches the desktop; nullptr: refused.
  constexpr std::pair<std::string_view, const char*> kCases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"http://example.com", "http://example.com"},
      {"HTTPS://example.com", "HTTPS://example.com"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"tolvik://localhost/", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"https:example.com", nullptr},
      {"", nullptr},
      {"smb://host/share", nullptr},
      // A mail address keeps its recipients, "subject" and "body", nothing else.
      {"mailto:x@y.invalid?attach=/etc/passwd", "mailto:x@y.invalid"},
      {"mailto:a@b.invalid,c@d.invalid?subject=Hi%20there&Attachment=%2Fetc%2Fpasswd&"
       "BODY=line%0D%0Atwo&bcc=spy@e.invalid&x-header=1&cc=f@g.invalid#frag",
       "mailto:a@b.invalid,c@d.invalid?subject=Hi%20there&BODY=line%0D%0Atwo"},
      {"MAILTO:?%61ttach=/etc/passwd&%73ubject=s", "mailto:?%73ubject=s"},
      {"mailto:a%3Fattach=x@b.invalid,ok@c.invalid,bad%0Ato:e@f.invalid", "mailto:ok@c.invalid"},
      {"mailto:a@b.invalid?subject", "mailto:a@b.invalid"},
  };
  for (const auto& [url, opened] : kCases) {
    SCOPED_TRACE(url);
    backend_.opened.clear();
    auto r = reply(fmt::format(R"({{"id":14,"cmd":"plugin:opener|open_url","args":{{"url":{}}}}})",
                               json::dump(std::string(url))));
    // Success is exactly a null reply, and the desktop receives the rewritten URL once or nothing
    // at all.
    EXPECT_EQ(r == ok(14, "null"), opened != nullptr) << r;
    EXPECT_EQ(backend_.opened,
              opened ? std::vector<std::string>{opened} : std::vector<std::string>{});
  }
}

TEST_F(BridgeTest, ConfirmAnswersWithTheButtonAndAlertWithNull) {
  // With "okcancel" buttons the reply is the button the backend answered, here always true;
  // without buttons it is null. Both messages reach the backend in order.
  EXPECT_EQ(
      reply(
          R"({"id":15,"cmd":"plugin:dialog|message","args":{"message":"确定?","buttons":"okcancel"}})"),
      ok(15, "true"));
  EXPECT_EQ(reply(R"({"id":16,"cmd":"plugin:dialog|message","args":{"message":"完成"}})"),
            ok(16, "null"));
  EXPECT_EQ(backend_.messages, (std::vector<std::string>{"确定?", "完成"}));
}

TEST_F(BridgeTest, ChannelMessagesFromManyThreadsKeepTheirOrderAndPrecedeTheReply) {
  // A service named "updater" whose download handler copies the invocation into a detached thread,
  // sends 100 channel messages from it and then resolves, so the messages and the reply come from
  // outside the bridge's threads.
  Service s{"updater", {}};
  s.commands["download"] = [](const Invocation& call, Runtime&) {
    std::thread([call] {
      for (int i = 0; i < 100; ++i) call.channel()->send(i);
      call.resolve("null");
    }).detach();
  };
  // The permission set admits updater|download; this test's service answers it.
  Bridge bridge(backend_, context_, table_, app_, {std::move(s)});
  bridge.start();
  bridge.receive(
      "main", kPage,
      fmt::format(
          R"({{"token":"{}","id":17,"cmd":"plugin:updater|download","args":{{}},"channel":99}})",
          bridge.token()));
  std::vector<std::string> seen;
  // Drains for at most 10000 spins until the last script seen is the reply.
  for (int spins = 0; spins < 10000 && (seen.empty() || seen.back() != ok(17, "null")); ++spins) {
    backend_.scripts.clear();
    backend_.drain();
    seen.insert(seen.end(), backend_.scripts.begin(), backend_.scripts.end());
    std::this_thread::yield();
  }
  // 100 channel scripts plus the reply, the channel messages in the order sent, with values 0 to
  // 99 on channel 99.
  ASSERT_EQ(seen.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], channel_script(99, i, std::to_string(i)));
}

TEST_F(BridgeTest, EventsReachOnlyNamesThePageListensTo) {
  // Listening answers the listener id, here 1.
  EXPECT_EQ(reply(R"({"id":18,"cmd":"plugin:event|listen","args":{"event":"tolvik://drag-drop"}})"),
            ok(18, "1"));
  // Emitted from another thread: only the event the page listens to becomes a script;
  // "scheduler-file-created" has no listener and is dropped.
  std::thread([&] {
    bridge_->emit("tolvik://drag-drop", nlohmann::json{{"paths", {"/a b.png"}}});
    bridge_->emit("scheduler-file-created", nlohmann::json::object());
  }).join();
  backend_.scripts.clear();
  backend_.drain();
  EXPECT_EQ(
      backend_.scripts,
      (std::vector<std::string>{event_script("tolvik://drag-drop", R"({"paths":["/a b.png"]})")}));
  EXPECT_EQ(
      reply(
          R"({"id":19,"cmd":"plugin:event|unlisten","args":{"event":"tolvik://drag-drop","id":1}})"),
      ok(19, "null"));
  // After unlisten with id 1 the same event produces nothing.
  bridge_->emit("tolvik://drag-drop", nlohmann::json::object());
  backend_.scripts.clear();
  backend_.drain();
  EXPECT_TRUE(backend_.scripts.empty());
}

TEST_F(BridgeTest, TheUpdaterAnswersFromItsOwnThread) {
  // This build carries no feed: the check fails with the service's own text, answered later.
  if (!updater::build_settings().endpoints.empty()) GTEST_SKIP() << "this build has a feed";
  using Scripts = std::vector<std::string>;
  EXPECT_EQ(until_replied(20, R"({"id":20,"cmd":"plugin:updater|check"})"),
            Scripts{err(20, "更新服务未配置")});
  // An unknown rid fails with the service's text; a missing rid fails in argument checking with
  // the dispatcher's message, like the echo case above.
  EXPECT_EQ(until_replied(23, R"({"id":23,"cmd":"plugin:updater|download","args":{"rid":999}})"),
            Scripts{err(23, "没有这个更新，请重新检查更新")});
  EXPECT_EQ(until_replied(24, R"({"id":24,"cmd":"plugin:updater|install","args":{}})"),
            Scripts{err(24,
                        "invalid args `rid` for command `plugin:updater|install`: command "
                        "plugin:updater|install missing required key rid")});
}

// The window's own road of the update service, against a signed feed: the download's messages
// on the request's channel before the reply, the program replaced, the offer closed through the
// resources service.
TEST_F(BridgeTest, TheWindowsUpdaterDownloadsAndInstallsInOneRequest) {
  // The program file starts as "old"; the signed feed serves "new program", 11 bytes, which gives
  // the contentLength and chunkLength of 11 below.
  testing::TempDir dir;
  auto program = dir.write("tolvik", "old");
  testing::SignedFeed feed("new program");
  // Replaces the fixture's bridge with one holding only the resources service and an updater
  // pointed at the feed and the program file.
  bridge_ = std::make_unique<Bridge>(
      backend_, context_, table_, app_,
      std::vector<Service>{
          resources_service(),
          app::updater_service(std::make_shared<updater::Updater>(feed.settings(program)))});
  bridge_->start();
  using Scripts = std::vector<std::string>;
  // The check offers version 2.0.0 as resource 1, with no body or date.
  EXPECT_EQ(until_replied(30, R"({"id":30,"cmd":"plugin:updater|check"})"),
            Scripts{ok(30, fmt::format(R"({{"body":null,"currentVersion":"{}","date":null,"rid":1,)"
                                       R"("version":"2.0.0"}})",
                                       updater::kCurrentVersion))});
  // One request downloads and installs: Started, Progress and Finished arrive on channel 7 with
  // indices 0, 1 and 2, then the reply.
  EXPECT_EQ(
      until_replied(
          31,
          R"({"id":31,"cmd":"plugin:updater|download_and_install","args":{"rid":1},"channel":7})"),
      (Scripts{channel_script(7, 0, R"({"data":{"contentLength":11},"event":"Started"})"),
               channel_script(7, 1, R"({"data":{"chunkLength":11},"event":"Progress"})"),
               channel_script(7, 2, R"({"event":"Finished"})"), ok(31, "null")}));
  EXPECT_EQ(testing::read_file(program), "new program");

  const std::string close = R"({"id":32,"cmd":"plugin:resources|close","args":{"rid":1}})";
  EXPECT_EQ(reply(close), ok(32, "null"));
  // After the close the temporary folder holds a single entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A second close of the same rid fails.
  EXPECT_EQ(reply(close), err(32, "resource id is invalid"));
}

// The window's autostart service: its answers on the UI thread, the entry in the folder the
// desktop reads (pointed at a temporary one for the test).
TEST_F(BridgeTest, AutostartEnablesChecksAndDisablesTheEntry) {
  testing::TempDir dir;
  std::optional<std::string> saved;
  // The variable's old value is saved and restored at the end; the checks use EXPECT, which does
  // not return early, so the restore always runs.
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
  ::setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1);
  // The entry's file name is the program's identifier with ".desktop", in the autostart folder
  // under XDG_CONFIG_HOME.
  const auto entry = dir / "autostart" / "com.ruvo.tolvik.desktop";
  auto ask = [&](int id, std::string_view command) {
    return reply(fmt::format(R"({{"id":{},"cmd":"plugin:autostart|{}"}})", id, command));
  };

  // Checks, enabling and disabling are each visible both in the answer and in whether the entry
  // file exists.
  EXPECT_EQ(ask(40, "is_enabled"), ok(40, "false"));
  EXPECT_EQ(ask(41, "enable"), ok(41, "null"));
  EXPECT_TRUE(std::filesystem::is_regular_file(entry));
  EXPECT_EQ(ask(42, "is_enabled"), ok(42, "true"));
  EXPECT_EQ(ask(43, "disable"), ok(43, "null"));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(ask(44, "is_enabled"), ok(44, "false"));

  saved ? ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(BridgeTest, RestartIsAnsweredThenAsked) {
  // The request is answered with null, and the backend's restart was asked for.
  EXPECT_EQ(reply(R"({"id":21,"cmd":"plugin:process|restart"})"), ok(21, "null"));
  EXPECT_TRUE(backend_.restarted);
}

TEST_F(BridgeTest, AResourceClosesOnceThroughTheServiceThatHoldsIt) {
  std::set<std::uint64_t> held = {7};
  // A service's third member is called with a rid on close and returns whether it held that
  // resource; here it holds rid 7.
  Service holder{"holder", {}, [&](std::uint64_t rid) { return held.erase(rid) > 0; }};
  bridge_ = std::make_unique<Bridge>(backend_, context_, table_, app_,
                                     std::vector<Service>{resources_service(), std::move(holder)});
  bridge_->start();
  const std::string close = R"({"id":22,"cmd":"plugin:resources|close","args":{"rid":7}})";
  // The first close reaches the holder, which erases 7; the second finds no service holding it.
  EXPECT_EQ(reply(close), ok(22, "null"));
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(reply(close), err(22, "resource id is invalid"));
}

TEST_F(BridgeTest, AMessageWithoutAReadableIdIsDropped) {
  for (std::string_view m : {"not json", "[1,2]", R"({"cmd":"echo"})", R"({"id":-1,"cmd":"echo"})",
                             R"({"cmd":"echo","args":{"text":"\ud800"},"id":1})"}) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(call(m).empty());
  }
}

TEST_F(BridgeTest, ARequestDroppedUnansweredFails) {
  // A handler that neither resolves nor fails its invocation.
  Service s{"dialog", {}};
  s.commands["open"] = [](const Invocation&, Runtime&) {};
  Bridge bridge(backend_, context_, table_, app_, {std::move(s)});
  bridge.start();
  bridge.receive(
      "main", kPage,
      fmt::format(R"({{"token":"{}","id":23,"cmd":"plugin:dialog|open"}})", bridge.token()));
  bridge.wait_idle();
  backend_.scripts.clear();
  backend_.drain();
  // Once the invocation is dropped unanswered, the bridge sends exactly one failure reply.
  ASSERT_EQ(backend_.scripts.size(), 1u);
  EXPECT_NE(backend_.scripts[0].find("__reply(23,false,"), std::string::npos);
}

}  // namespace
}  // namespace tolvik::framework

namespace tolvik::framework {
namespace {

using namespace std::chrono_literals;

// Drains the UI thread's work until `done` holds for what it delivered (or 20 s passed).
template <class Pred>
std::vector<std::string> drain_until(FakeBackend& backend, std::vector<std::string>& seen,
                                     Pred done) {
  // Same polling as until_replied, with a 20-second limit and a caller's condition; scripts are
  // appended to `seen`, which the caller keeps.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done(seen) && std::chrono::steady_clock::now() < end) {
    backend.scripts.clear();
    backend.drain();
    seen.insert(seen.end(), backend.scripts.begin(), backend.scripts.end());
    std::this_thread::yield();
  }
  return seen;
}

// Whether `script` is one of `scripts`.
bool has(const std::vector<std::string>& scripts, const std::string& script) {
  return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

TEST_F(BridgeTest, RepliesKeepTheOrderOfRequestsSentWhileABatchRuns) {
  // "hold" stands for a long batch: it runs until "free", answered at once beside it, lets it
  // go. Meanwhile the page sends more commands and a service request.
  std::mutex mutex;
  std::condition_variable changed;
  bool freed = false;
  // "hold" waits up to 20 s for "free" and answers true if freed in time, false on timeout.
  table_.add("hold", [&](const commands::Args&, commands::AppHandle&) {
    std::unique_lock l(mutex);
    bool ok = changed.wait_for(l, 20s, [&] { return freed; });
    return commands::Reply::success(ok ? "true" : "false");
  });
  table_.add("free", [&](const commands::Args&, commands::AppHandle&) {
    std::lock_guard l(mutex);
    freed = true;
    changed.notify_all();
    return commands::Reply::success("null");
  });
  // "free" runs at once beside the command thread instead of queuing behind "hold"; otherwise
  // "hold" would only end by timeout and answer false.
  table_.run_at_once("free");

  backend_.scripts.clear();
  bridge_->receive("main", kPage, from_page(R"({"id":30,"cmd":"hold"})"));
  for (int id = 31; id <= 35; ++id) {
    bridge_->receive(
        "main", kPage,
        from_page(fmt::format(R"({{"id":{},"cmd":"echo","args":{{"text":"{}"}}}})", id, id)));
  }
  bridge_->receive("main", kPage, from_page(R"({"id":36,"cmd":"plugin:app|version"})"));
  std::vector<std::string> seen;
  // Waits until the service request 36 is answered.
  drain_until(backend_, seen, [](const auto& s) { return has(s, ok(36, R"("1.1.2")")); });
  // The service was answered while the command thread still ran "hold".
  ASSERT_EQ(seen, std::vector<std::string>{ok(36, R"("1.1.2")")});

  bridge_->receive("main", kPage, from_page(R"({"id":37,"cmd":"free"})"));
  // After "free", wait for the last echo's reply, then wait for the bridge to go idle and drain
  // once more to collect what remains.
  drain_until(backend_, seen, [](const auto& s) { return has(s, ok(35, R"("35")")); });
  bridge_->wait_idle();
  backend_.scripts.clear();
  backend_.drain();
  seen.insert(seen.end(), backend_.scripts.begin(), backend_.scripts.end());

  std::vector<std::string> commands;
  for (const auto& script : seen) {
    // Reply 37 comes from the at-once command, so its position is not checked; only its presence
    // is.
    if (script != ok(36, R"("1.1.2")") && script != ok(37, "null")) commands.push_back(script);
  }
  EXPECT_TRUE(has(seen, ok(37, "null")));
  // The queued commands reply in the order sent, "hold" first with true.
  EXPECT_EQ(commands,
            (std::vector<std::string>{ok(30, "true"), ok(31, R"("31")"), ok(32, R"("32")"),
                                      ok(33, R"("33")"), ok(34, R"("34")"), ok(35, R"("35")")}));
}

TEST_F(BridgeTest, WorkPostedForTheCommandThreadRunsAfterTheQueuedCommands) {
  // Both pushes happen on the command thread, and the test reads the vector only after wait_idle.
  std::vector<int> order;  // touched on the command thread only
  table_.add("mark", [&](const commands::Args&, commands::AppHandle&) {
    order.push_back(1);
    return commands::Reply::success("null");
  });
  bridge_->receive("main", kPage, from_page(R"({"id":38,"cmd":"mark"})"));
  bridge_->wait_idle();
  // Work posted to the command thread runs there; the second wait_idle lets it finish before the
  // check.
  bridge_->post_command([&] { order.push_back(2); });
  bridge_->wait_idle();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(BridgeTest, ARequestOver256MiBIsRefusedUnread) {
  // The run of 'a' alone equals kMaxRequestBytes, so the whole message is over the limit; the id
  // is still answered with the refusal, and "count" never runs.
  std::string message = from_page(R"({"id":40,"cmd":"count","args":{"x":")");
  message.append(commands::kMaxRequestBytes, 'a');
  message += "\"}}";
  EXPECT_EQ(send_raw(std::move(message)),
            std::vector<std::string>{err(40, "request refused: it is larger than 256 MiB")});
  EXPECT_EQ(command_runs_, 0);
}

TEST_F(BridgeTest, OnlyTheTopFramesRequestsAreAnswered) {
  // A same-origin subframe reaches the same message handler, but not the token in the top
  // frame's script; its answer would be delivered to the top frame.
  for (std::string m : {R"({"id":50,"cmd":"count"})", R"({"token":"00","id":50,"cmd":"count"})",
                        R"({"id":50,"token":null,"cmd":"plugin:app|version"})"}) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(send_raw(m).empty());
  }
  EXPECT_EQ(command_runs_, 0);
  EXPECT_EQ(reply(R"({"id":51,"cmd":"count"})"), ok(51, "null"));

  // The page script carries this run's token in place of the "@TOLVIK_TOKEN@" placeholder.
  const std::string script = bridge_->page_script();
  EXPECT_NE(script.find(std::string(bridge_->token())), std::string::npos);
  EXPECT_EQ(script.find("@TOLVIK_TOKEN@"), std::string::npos);
}

TEST_F(BridgeTest, EveryRequestWithAReadableIdIsAnswered) {
  // 200 nested arrays, deeper than the parser's recursion limit.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Each message has a readable id but fails later: a bad escape, text after the object, nesting
  // too deep in program or service args, a command name that is not a string or is missing.
  const std::pair<std::string, std::string_view> kCases[] = {
      {R"({"id":60,"cmd":"count","args":{"text":"\ud800"}})", "hex escape"},
      {R"({"id":61,"cmd":"count","args":{}} trailing)", "trailing characters"},
      {R"({"id":62,"cmd":"count","args":{"x":)" + deep + "}}", "recursion limit exceeded"},
      {R"({"id":63,"cmd":"plugin:app|version","args":)" + deep + "}", "recursion limit exceeded"},
      {R"({"id":64,"cmd":5})", "no command name"},
      {R"({"id":65,"args":{}})", "no command name"},
  };
  for (const auto& [message, reason] : kCases) {
    SCOPED_TRACE(message);
    auto scripts = call(message);
    ASSERT_EQ(scripts.size(), 1u);
    // The original message is unchanged by call, and {"id": is six characters, so substr(6, 2) is
    // the two-digit id; for the first case it is "60".
    auto id = json::parse(message.substr(6, 2));
    // Each such request is answered with a failure starting "malformed request: " followed by the
    // reason.
    EXPECT_TRUE(scripts[0].starts_with(
        fmt::format(R"(window.__TOLVIK__&&window.__TOLVIK__.__reply({},false,"malformed request: )",
                    id->get<int>())))
        << scripts[0];
    EXPECT_NE(scripts[0].find(reason), std::string::npos) << scripts[0];
  }
  // None of the malformed requests ran "count".
  EXPECT_EQ(command_runs_, 0);
}

}  // namespace
}  // namespace tolvik::framework
