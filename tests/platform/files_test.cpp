// The append-only file behind the daily log, reading a file whole with a limit, temporary names,
// and the line reader behind tolvik-invoke.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/append_file.hpp"
#include "platform/input_file.hpp"
#include "platform/line_reader.hpp"
#include "platform/temp_name.hpp"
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

// Neither end of a named pipe is waited for, and neither is used as a file: the log once hung
// the start on one.
TEST(AppendFile, NamedPipeIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string path = (dir / "log").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    int fd = reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    auto f = AppendFile::open(path);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), "不是普通文件 (命名管道)");
    if (fd >= 0) ::close(fd);
  }
}

// Past the limit a file is refused by its size, before anything is read: a sparse 10 GiB file
// costs nothing.
TEST(InputFile, ReadToEndRefusesAFileOverTheLimit) {
  TempDir dir;
  const auto path = dir.write("f", "0123456789");
  for (auto [limit, whole] : {std::pair{10u, true}, std::pair{9u, false}}) {
    auto f = InputFile::open(path.string());
    ASSERT_TRUE(f);
    auto text = f->read_to_end(limit);
    EXPECT_EQ(text.has_value(), whole) << limit;
    if (!whole) {
      EXPECT_EQ(text.error().text(), "File too large (os error 27)");
    }
  }
  std::filesystem::resize_file(path, std::uint64_t{10} << 30);
  auto f = InputFile::open(path.string());
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->read_to_end(std::uint64_t{64} << 20));
}

// A name holding U+0000 names no file; a temporary name made from it keeps that, however long.
TEST(TempNames, NameHoldingNulIsNeverCutShort) {
  const std::string name = std::string(300, 'a') + std::string(1, '\0') + "b";
  EXPECT_NE(aside_name(AsidePurpose::Rename, 0, name).find('\0'), std::string::npos);
  EXPECT_EQ(aside_name(AsidePurpose::Rename, 0, std::string(300, 'a')).size(), 255u);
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
