// The process-wide log: started once, the facade bridge told the filter's most detailed level,
// and a filtered-out event never formatted. The only test in this binary that starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "diagnostics/log.hpp"
#include "support/temp_dir.hpp"

namespace {

int g_formatted = 0;
std::optional<tolvik::diagnostics::Level> g_bridge_level;
bool g_bridge_called = false;

struct Counted {};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(Counted, format_context& ctx) const {
    ++g_formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace tolvik::diagnostics {
namespace {

TEST(ProcessLog, StartsOnceAndSkipsFormattingOfFilteredEvents) {
  testing::TempDir dir;
  EXPECT_FALSE(enabled(Level::Error, "tolvik_lib"));  // nothing is recorded before the start
  ::setenv(kFilterVariable, "warn,tolvik_lib::watch=debug", 1);
  set_facade_bridge([](std::optional<Level> max) {
    g_bridge_called = true;
    g_bridge_level = max;
  });
  ASSERT_TRUE(init_logging(dir.str()));
  ::unsetenv(kFilterVariable);
  EXPECT_TRUE(g_bridge_called);
  EXPECT_EQ(g_bridge_level, Level::Debug);
  EXPECT_FALSE(init_logging(dir.str()));

  log(Level::Info, "tolvik_lib", "{}", Counted{});
  log(Level::Trace, "tolvik_lib::watch", "{}", Counted{});
  EXPECT_EQ(g_formatted, 0);
  log(Level::Debug, "tolvik_lib::watch", "{} {}", Counted{}, 7);
  log(Level::Warn, "webkit", "plain");
  EXPECT_EQ(g_formatted, 1);
  shutdown_logging();
  log(Level::Error, "tolvik_lib", "after the writer stopped");

  std::filesystem::path file;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) file = e.path();
  std::string text = testing::read_file(file);
  EXPECT_NE(text.find(" DEBUG counted 7\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("  WARN plain\n")) << text;
}

}  // namespace
}  // namespace tolvik::diagnostics
