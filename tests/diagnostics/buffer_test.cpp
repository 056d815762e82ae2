// The diagnostics buffer's export text and its capacity.
#include <gtest/gtest.h>

#include "diagnostics/buffer.hpp"
#include "json/json.hpp"

namespace tolvik::diagnostics {
namespace {

TEST(DiagnosticsExport, OneLinePerEntryAndTheDetailCompactOnTheNext) {
  DiagnosticBuffer b;
  // An empty buffer exports as an empty string, with no trailing newline.
  EXPECT_EQ(export_diagnostics(b), "");
  b.push({"t1", "INFO", "plain", std::nullopt});
  // The detail comes back compact with its keys in sorted order, so "a" prints before "z" and the
  // space inside "x y" stays. The message's own newline is kept as it is.
  b.push({"t2", "WARN", "two\nlines", *json::parse(R"({"z": [1, 2], "a": "x y"})")});
  // A null detail still gets its indented "null" line; only an absent detail has none.
  b.push({"t3", "ERROR", "null detail", json::Value()});
  EXPECT_EQ(export_diagnostics(b),
            "[t1] [INFO] plain\n"
            "[t2] [WARN] two\nlines\n"
            "  {\"a\":\"x y\",\"z\":[1,2]}\n"
            "[t3] [ERROR] null detail\n"
            "  null\n");
}

TEST(DiagnosticsBuffer, HoldsTheLatest200) {
  DiagnosticBuffer b;
  // Timestamps run from "0" to "200"; at 200 entries the oldest goes, so "0" is dropped and "1"
  // leads.
  for (int i = 0; i < 201; ++i) b.push({std::to_string(i), "WARN", "m", std::nullopt});
  ASSERT_EQ(b.entries.size(), 200u);
  EXPECT_EQ(b.entries.front().timestamp, "1");
  EXPECT_EQ(b.entries.back().timestamp, "200");
}

}  // namespace
}  // namespace tolvik::diagnostics
