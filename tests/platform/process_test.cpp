// Child processes: arguments arrive whole without a shell, standard input is empty unless given,
// both output streams are captured (at once or as they come), the environment and working
// folder are the caller's to change, and a program that cannot start is an I/O error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

TEST(RunProcess, ArgumentsWholeInputEmptyOutputsCaptured) {
  testing::TempDir dir;
  auto script = dir.write("tool", R"sh(#!/bin/sh
for a in "$@"; do printf '<%s>' "$a"; done
printf 'stdin:%s' "$(cat)"
printf 'to err\n' >&2
exit 3
)sh");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto r = run_process(script.string(), {"a b", "\"quoted\"", "$HOME;`x`", ""});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "<a b><\"quoted\"><$HOME;`x`><>stdin:");
  EXPECT_EQ(r->err, "to err\n");
}

TEST(RunProcess, MissingProgramIsAnIoError) {
  auto r = run_process("/nonexistent/tolvik-tool", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
  r = run_process("tolvik-no-such-tool-on-path", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 2);
}

TEST(RunProcess, EnvironmentWorkingFolderAndInputAsGiven) {
  testing::TempDir dir;
  ::setenv("TOLVIK_PROCESS_KEPT", "kept", 1);
  ::setenv("TOLVIK_PROCESS_GONE", "gone", 1);
  ProcessOptions o;
  o.env = {{"TOLVIK_PROCESS_SET", "set=with equals"}, {"TOLVIK_PROCESS_GONE", std::nullopt}};
  o.cwd = dir.str();
  // More than a pipe holds, so input and output must move side by side.
  o.input = std::string(1 << 20, 'x') + "\nend";
  auto r = run_process("/bin/sh",
                       {"-c",
                        "pwd; echo \"$TOLVIK_PROCESS_KEPT|$TOLVIK_PROCESS_SET|"
                        "${TOLVIK_PROCESS_GONE-unset}\"; cat"},
                       o);
  ::unsetenv("TOLVIK_PROCESS_KEPT");
  ::unsetenv("TOLVIK_PROCESS_GONE");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->exit_code, 0);
  std::string head =
      std::filesystem::canonical(dir.path()).string() + "\nkept|set=with equals|unset\n";
  ASSERT_EQ(r->out.size(), head.size() + o.input.size());
  EXPECT_EQ(r->out.substr(0, head.size()), head);
  EXPECT_TRUE(r->out.ends_with("x\nend"));
}

TEST(RunProcess, WorkingFolderThatCannotBeEnteredFailsTheStart) {
  ProcessOptions o;
  o.cwd = "/nonexistent/tolvik-folder";
  auto r = run_process("/bin/true", {}, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
}

TEST(ChildProcess, RepliesArriveWhileItRunsAndItsEndIsSeen) {
  auto child =
      ChildProcess::start("/bin/sh", {"-c", "while read l; do echo \"got $l\"; done; exit 4"});
  ASSERT_TRUE(child) << child.error().text();
  auto& c = **child;
  auto line = [&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (c.out().find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           c.pump(std::chrono::milliseconds(100))) {
    }
    auto nl = c.out().find('\n');
    std::string text = c.out().substr(0, nl);
    c.out().erase(0, nl == std::string::npos ? nl : nl + 1);
    return text;
  };
  c.send("one\n");
  EXPECT_EQ(line(), "got one");
  c.send("two\n");
  EXPECT_EQ(line(), "got two");
  c.close_input();
  while (c.pump(std::chrono::seconds(10))) {
  }
  EXPECT_FALSE(c.out_open());
  EXPECT_EQ(c.wait(), 4);
}

TEST(ChildProcess, InputToAChildThatStoppedReadingIsDropped) {
  auto child = ChildProcess::start("/bin/true", {});
  ASSERT_TRUE(child);
  auto& c = **child;
  while (c.pump(std::chrono::seconds(10))) {
  }
  // Its output has ended and nobody reads its input: the write fails without a SIGPIPE, which
  // would end this process.
  c.send(std::string(1 << 20, 'x'));
  c.close_input();
  EXPECT_EQ(c.wait(), 0);
}

}  // namespace
}  // namespace tolvik::platform
