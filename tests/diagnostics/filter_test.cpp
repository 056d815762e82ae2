// The level filter's directives: syntax, the longest matching target, "off", and the default.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/filter.hpp"

namespace tolvik::diagnostics {
namespace {

TEST(LogFilter, DirectivesDecideByTheLongestMatchingTarget) {
  struct Query {
    Level level;
    const char* target;
    bool passes;
  };
  struct Case {
    std::optional<std::string> spec;
    std::vector<Query> queries;
    std::size_t notes;
  };
  const Case cases[] = {
      {std::nullopt,
       {{Level::Error, "tolvik_lib", true},
        {Level::Warn, "tolvik_lib", false},
        {Level::Info, "", false}},
       0},
      {"", {{Level::Error, "x", true}, {Level::Warn, "x", false}}, 0},
      {"info", {{Level::Info, "tolvik_lib", true}, {Level::Debug, "tolvik_lib", false}}, 0},
      {" INFO , ", {{Level::Info, "a", true}}, 0},
      {"warn,tolvik_lib=trace,tolvik_lib::diagnostics=off",
       {{Level::Trace, "tolvik_lib", true},
        {Level::Trace, "tolvik_lib::rename", true},
        {Level::Error, "tolvik_lib::diagnostics", false},
        {Level::Warn, "webkit", true},
        {Level::Info, "webkit", false}},
       0},
      // Only a directive for one target: every other target is silent.
      {"tolvik_lib=info", {{Level::Info, "tolvik_lib", true}, {Level::Error, "webkit", false}}, 0},
      // Targets match as prefixes of the text.
      {"tolvik=debug", {{Level::Debug, "tolvik_lib", true}}, 0},
      {"off", {{Level::Error, "tolvik_lib", false}}, 0},
      // A later directive for the same target replaces the earlier one.
      {"debug,error", {{Level::Warn, "a", false}}, 0},
      // Unreadable directives are skipped with a note; the rest apply.
      {"verbose,tolvik_lib=loud,=info,info",
       {{Level::Info, "a", true}, {Level::Debug, "a", false}},
       3},
      // Nothing valid: back to ERROR only.
      {"verbose", {{Level::Error, "a", true}, {Level::Warn, "a", false}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.value_or("<unset>"));
    std::vector<std::string> notes;
    Filter f =
        parse_filter(c.spec ? std::optional<std::string_view>(*c.spec) : std::nullopt, &notes);
    for (const auto& q : c.queries) {
      SCOPED_TRACE(std::string(level_name(q.level)) + " " + q.target);
      EXPECT_EQ(f.enabled(q.level, q.target), q.passes);
    }
    EXPECT_EQ(notes.size(), c.notes);
  }
}

TEST(LogFilter, MaxLevelIsTheMostDetailedThatAnyDirectivePasses) {
  EXPECT_EQ(parse_filter(std::nullopt).max_level(), Level::Error);
  EXPECT_EQ(parse_filter("warn,a=trace,b=off").max_level(), Level::Trace);
  EXPECT_EQ(parse_filter("off").max_level(), std::nullopt);
}

TEST(LogFilter, NoteNamesTheSkippedDirective) {
  std::vector<std::string> notes;
  (void)parse_filter("tolvik_lib=loud", &notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("tolvik_lib=loud"), std::string::npos);
}

}  // namespace
}  // namespace tolvik::diagnostics
