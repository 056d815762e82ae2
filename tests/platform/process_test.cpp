// Child processes: arguments arrive whole without a shell, standard input is empty, both output
// streams are captured, and a program that cannot start is an I/O error.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvik::platform
