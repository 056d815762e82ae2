// The append-only file behind the daily log, and the line reader behind tolvik-invoke.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/append_file.hpp"
#include "platform/line_reader.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::platform {
namespace {

using testing::read_file;
using testing::TempDir;

TEST(AppendFile, CreatesThenAppends) {
  TempDir dir;
  const std::string path = (dir / "log").string();
  {
    auto f = AppendFile::open(path);
    ASSERT_TRUE(f) << f.error().text();
    ASSERT_TRUE(f->write_all("one\n"));
  }
  auto again = AppendFile::open(path);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->write_all("two\n"));
  EXPECT_EQ(read_file(path), "one\ntwo\n");
}

TEST(AppendFile, MissingFolderIsNotFound) {
  TempDir dir;
  auto f = AppendFile::open((dir / "missing" / "log").string());
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind(), ErrorKind::NotFound);
}

TEST(LineReader, LinesWithoutFeedsAnyBytesAndALastUnterminatedLine) {
  TempDir dir;
  const std::string text =
      std::string("first\n\nwith\0nul\r\n", 17) + std::string(100000, 'x') + "\nlast";
  auto path = dir.write("in", text);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::string> lines;
  {
    LineReader reader(f);
    while (auto line = reader.next()) lines.emplace_back(*line);
  }
  std::fclose(f);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], std::string("with\0nul\r", 9));
  EXPECT_TRUE(lines[3] == std::string(100000, 'x')) << lines[3].size();
  EXPECT_EQ(lines[4], "last");
}

}  // namespace
}  // namespace tolvik::platform
