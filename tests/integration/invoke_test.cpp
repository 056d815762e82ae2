// tolvik-invoke through a pipe: the line protocol, exit codes and the dispatcher's texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "image/fixtures.hpp"
#include "support/invoke.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::testing {
namespace {

// Empty and whitespace-only lines get no reply, so six input lines produce four replies. Those are
// the unknown command, the preview_rename result, the JSON error and scan_folder's reply.
TEST(Invoke, LineProtocol) {
  TempDir home;
  auto r = invoke_lines(home.str(),
                        "\n"
                        "no_such_command\n"
                        "   \n"
                        "preview_rename {\"files\": [[\"a\",\"b\",\"c\"]]}\n"
                        "preview_rename {broken\n"
                        "scan_folder\n");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.lines.size(), 4u) << r.out << r.err;
  EXPECT_EQ(r.lines[0], "err \"Command no_such_command not found\"");
  // The error is reported at column 2, the "b" right after the opening brace.
  EXPECT_TRUE(
      r.lines[2].starts_with("err \"invalid JSON arguments: key must be a string at line 1 "
                             "column 2"))
      << r.lines[2];
}

// Given as arguments, a single request is run and the exit code reflects it. An err reply gives 1,
// and a wrong argument count gives 2 with nothing on stdout.
TEST(Invoke, SingleRequestExitCodes) {
  TempDir home;
  InvokeOptions o;
  // An empty XDG_DATA_HOME keeps the program's data under the temporary HOME.
  o.env = {{"HOME", home.str()}, {"XDG_DATA_HOME", ""}};
  // Command names are case-sensitive.
  o.args = {"Get_config"};
  auto r = run_invoke(o);
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "err \"Command Get_config not found\"");

  o.args = {"a", "{}", "extra"};
  r = run_invoke(o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace tolvik::testing

namespace tolvik::testing {
namespace {

// Portable mode depends on a tolvik.portable file beside the binary, so the test runs a copy
// placed in a temporary directory.
TEST(Invoke, PortableModeBesideACopyOfTheBinary) {
  TempDir dir;
  std::filesystem::copy_file(TOLVIK_INVOKE_PATH, dir / "tolvik-invoke");
  InvokeOptions o;
  o.program = (dir / "tolvik-invoke").string();
  o.env = {{"HOME", dir.str()}, {"WEBVIEW2_USER_DATA_FOLDER", "inherited"}};
  o.args = {"is_portable_mode"};
  EXPECT_EQ(run_invoke(o).lines, std::vector<std::string>{"ok false"});
  // Without the marker file, an inherited WEBVIEW2_USER_DATA_FOLDER does not create the
  // data/webview folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "webview"));

  dir.write("tolvik.portable", "");
  EXPECT_EQ(run_invoke(o).lines, std::vector<std::string>{"ok true"});
  // With the marker present, the data/webview folder is created beside the binary.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data" / "webview"));
}

}  // namespace
}  // namespace tolvik::testing

namespace tolvik::testing {
namespace {

// Requests sent while an image batch runs: cancel_batch is answered at once, by the input
// thread; the others wait their turn and are answered in the order sent.
TEST(Invoke, CancelIsAnsweredWhileABatchRunsAndTheOtherRepliesKeepTheirOrder) {
  TempDir home;
  TempDir dir;
  std::vector<std::string> files;
  // Twenty-four 1200x900 images make the batch long enough for the later requests to arrive while
  // it runs.
  for (int i = 0; i < 24; ++i) {
    auto p = dir / ("p" + std::to_string(i) + ".jpg");
    image::fixtures::write_image(p, 1200, 900);
    files.push_back(p.string());
  }
  InvokeSession s(InvokeSession::options_for(home.str()));
  nlohmann::json args{{"files", files}, {"ops", {{{"type", "convert"}, {"format", "png"}}}}};
  s.send("execute_image_ops " + args.dump());
  // The first progress event, with done 0, shows the batch has started before the other requests
  // are sent.
  EXPECT_EQ(s.next_line(),
            R"(event tolvik://progress {"command":"execute_image_ops","done":0,"total":24})");
  s.send("is_portable_mode");
  s.send("list_undo");
  s.send("cancel_batch");

  std::vector<std::string> replies;
  // Progress events keep arriving between the replies and are skipped.
  while (replies.size() < 4) {
    auto line = s.next_line(std::chrono::seconds(60));
    ASSERT_TRUE(line) << "no reply";
    if (line->starts_with("event tolvik://progress ")) continue;
    replies.push_back(*line);
  }
  // cancel_batch is sent last but answered first, with ok null.
  EXPECT_EQ(replies[0], "ok null");
  ASSERT_TRUE(replies[1].starts_with("ok [")) << replies[1];
  auto results = nlohmann::json::parse(replies[1].substr(3));
  std::size_t written = 0, cancelled = 0;
  for (const auto& r : results) {
    const bool wrote = r["new_path"].is_string();
    written += wrote;
    cancelled += r["error"] == "已取消";
    EXPECT_EQ(wrote, wrote && std::filesystem::exists(r["new_path"].get<std::string>()));
  }
  EXPECT_GE(cancelled, 1u);
  // Every file is either written or cancelled; there is no third outcome.
  EXPECT_EQ(written + cancelled, files.size());
  EXPECT_EQ(replies[2], "ok false");
  auto undo = nlohmann::json::parse(replies[3].substr(3));
  // The undo history has an entry only if something was written, and that entry's file_count
  // equals the number of files written before the cancel.
  ASSERT_EQ(undo.size(), written > 0 ? 1u : 0u) << replies[3];
  if (written > 0) EXPECT_EQ(undo[0]["file_count"], written);
}

}  // namespace
}  // namespace tolvik::testing
