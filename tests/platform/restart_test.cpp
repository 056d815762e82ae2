// Starting anew: the program replaces this process with the same arguments and environment.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

TEST(ExecProgram, KeepsArgumentsAndEnvironment) {
  testing::TempDir dir;
  auto out = dir / "started.txt";
  auto script =
      dir.write("starter", "#!/bin/sh\nprintf '%s|' \"$@\" \"$TOLVIK_RESTART_PROBE\" > '" +
                               out.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto args = own_arguments();
  auto argv = ::testing::internal::GetArgvs();
  EXPECT_EQ(args, std::vector<std::string>(argv.begin() + 1, argv.end()));

  // The fork keeps the exec inside the child, so only the child is replaced. If exec_program
  // returns at all, the child leaves with 127, and the parent sees that as a failed status.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TOLVIK_RESTART_PROBE", "probe value", 1);
    (void)exec_program(script.string(), args);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A clean exit 0 can only come from the script, which proves that the exec took place.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string expected;
  // Each argument is followed by "|", and the probe comes last. The probe was set only in the
  // child before the exec, so seeing it shows the environment was carried over.
  for (const auto& a : args) expected += a + "|";
  EXPECT_EQ(testing::read_file(out), expected + "probe value|");
}

TEST(ExecProgram, MissingProgramReturnsTheError) {
  // A missing program makes exec_program return instead of replacing the process, and the error
  // kind is NotFound.
  EXPECT_EQ(exec_program("/nonexistent/tolvik", {}).kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace tolvik::platform
