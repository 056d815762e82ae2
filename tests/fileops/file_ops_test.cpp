// The file-operation batch on real files: results, what stays on disk, and the undo record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fileops/file_ops.hpp"
#include "json/json.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::fileops {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// The fixture gives each test a fresh temporary folder and one undo state that every run in the
// test shares, so undo_count adds up records across runs.
struct FileOpsTest : ::testing::Test {
  TempDir dir;
  commands::State<undo::UndoState> undo_state{undo::UndoState{}};

  std::string path(std::string_view name) const { return (dir / name).string(); }
  // Pairs a full path with its bare file name, which is the name the move uses at the destination.
  commands::FilePair pair(std::string_view name) const {
    return {path(name), fs::path(name).filename().string()};
  }
  using AppResult = commands::AppResult<std::vector<FileOpResult>>;
  // Runs one batch, applying every operation to the same file list against the shared undo state.
  AppResult run(const commands::PairList& files, const std::vector<FileOp>& ops) {
    return execute_file_ops(undo_state, files, ops);
  }
  std::size_t undo_count() { return undo_state.lock()->records.size(); }
  // Renders a success as compact JSON and a whole-command failure as "err " plus its display text,
  // so either can be compared as one string.
  static std::string outcome(const AppResult& r) {
    return r ? json::to_compact(*r) : "err " + r.error().display();
  }
};

// One batch of moves leaves exactly one undo record. It lists each move's original and new path in
// the order the files were given.
TEST_F(FileOpsTest, ClassifiesByTypeAndRecordsTheMoves) {
  dir.write("in/Photo.JPG", "jpg");
  dir.write("in/backup.tar.gz", "gz");
  dir.write("in/README", "readme");
  // Category folders are created under the destination as they are needed.
  auto r = run({pair("in/Photo.JPG"), pair("in/backup.tar.gz"), pair("in/README")},
               {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value()) << r.error().display();
  ASSERT_EQ(r->size(), 3u);
  // A moved file's result has a new path, and its error and checksum are null.
  EXPECT_EQ(json::to_compact((*r)[0]), R"({"path":")" + path("in/Photo.JPG") + R"(","new_path":")" +
                                           path("out/images/Photo.JPG") +
                                           R"(","error":null,"checksum":null})");
  EXPECT_EQ((*r)[1].new_path, path("out/archives/backup.tar.gz"));
  EXPECT_EQ((*r)[2].new_path, path("out/others/README"));
  EXPECT_EQ(read_file(dir / "out/images/Photo.JPG"), "jpg");
  EXPECT_FALSE(fs::exists(dir / "in/Photo.JPG"));

  auto records = undo_state.lock()->records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(undo::operation_name(records[0].operation), "file_move");
  ASSERT_EQ(records[0].data()["moves"].size(), 3u);
  EXPECT_EQ(records[0].data()["moves"][2]["original_path"], path("in/README"));
  EXPECT_EQ(records[0].data()["moves"][2]["new_path"], path("out/others/README"));
}

TEST_F(FileOpsTest, ClassifiesBySizeAndOtherRules) {
  dir.write("a.bin", std::string(1048575, 'a'));
  dir.write("b.bin", std::string(1048576, 'b'));
  dir.write("c.bin", std::string(10485760, 'c'));
  auto r = run({pair("a.bin"), pair("b.bin"), pair("c.bin")}, {ClassifyMove{"size", path("s")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("s/small/a.bin"));
  EXPECT_EQ((*r)[1].new_path, path("s/medium/b.bin"));
  EXPECT_EQ((*r)[2].new_path, path("s/large/c.bin"));

  dir.write("d.jpg", "d");
  // "Type" is not the rule "type", so the JPEG goes to others.
  r = run({pair("d.jpg")}, {ClassifyMove{"Type", path("t")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("t/others/d.jpg"));
}

// Moves never overwrite. The second same.txt fails with EEXIST, both files keep their content, and
// the undo record lists only the move that happened.
TEST_F(FileOpsTest, SameNameInOneCategoryKeepsTheSecondInPlace) {
  dir.write("one/same.txt", "first");
  dir.write("two/same.txt", "second");
  auto r = run({pair("one/same.txt"), pair("two/same.txt")}, {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("out/documents/same.txt"));
  EXPECT_EQ(json::to_compact((*r)[1]),
            R"({"path":")" + path("two/same.txt") +
                R"x(","new_path":null,"error":"File exists (os error 17)","checksum":null})x");
  EXPECT_EQ(read_file(dir / "out/documents/same.txt"), "first");
  EXPECT_EQ(read_file(dir / "two/same.txt"), "second");
  ASSERT_EQ(undo_count(), 1u);
  EXPECT_EQ(undo_state.lock()->records[0].data()["moves"].size(), 1u);
}

// The display name must be one plain path component. An empty name, dot, dot-dot, any name with a
// slash or backslash, and an absolute name each fail for that file alone: nothing moves and no
// undo record is made.
TEST_F(FileOpsTest, NamesThatAreNotOneComponentAreRefused) {
  const char* names[] = {"", ".", "..", "../escape.txt", "sub/x.txt", "a\\b.txt", "/abs.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The file is rewritten each round so that every case starts from the same state.
    dir.write("in/f.txt", "keep");
    auto r = run({{path("in/f.txt"), name}}, {ClassifyMove{"type", path("out/dest")}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0].new_path, std::nullopt);
    EXPECT_EQ((*r)[0].error, std::string("文件名无效: ") + name);
    EXPECT_EQ(read_file(dir / "in/f.txt"), "keep");
  }
  EXPECT_FALSE(fs::exists(dir / "out/escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "out/dest/documents/sub"));
  EXPECT_EQ(undo_count(), 0u);
}

// A name holding a byte that is not valid UTF-8 is moved under its raw bytes. The reported path
// shows U+FFFD in that byte's place, and the undo record still dumps as valid UTF-8.
TEST_F(FileOpsTest, NameThatIsNotUtf8MovesAndIsShownWithAReplacement) {
  const std::string raw =
      "a\xff"
      "b.jpg";
  dir.write(raw, "bytes");
  auto r = run({{path(raw), raw}}, {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("out/images/a\uFFFD"
                                   "b.jpg"));
  EXPECT_EQ(read_file(dir / "out/images" / raw), "bytes");
  auto records = undo_state.lock()->records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(json::is_utf8(json::dump(records[0].data())));
}

// A file that cannot be moved becomes that entry's error. The other files still move, and the
// record is kept for them.
TEST_F(FileOpsTest, MissingFileFailsAloneAndTheBatchGoesOn) {
  dir.write("there.txt", "t");
  auto r = run({pair("gone.txt"), pair("there.txt")}, {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].error, "No such file or directory (os error 2)");
  EXPECT_EQ((*r)[1].new_path, path("out/documents/there.txt"));
  EXPECT_EQ(undo_count(), 1u);
}

// When the target is the source itself, the file stays put and the move counts as done.
TEST_F(FileOpsTest, TargetThatIsTheFileItselfSucceedsInPlace) {
  dir.write("out/documents/a.txt", "a");
  auto r = run({pair("out/documents/a.txt")}, {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("out/documents/a.txt"));
  EXPECT_EQ((*r)[0].error, std::nullopt);
  EXPECT_EQ(read_file(dir / "out/documents/a.txt"), "a");
}

// A link to the file standing at the target was once taken for the file itself: the move was
// reported with a new path and an undo record while nothing moved.
TEST_F(FileOpsTest, ALinkAtTheTargetIsAnotherFileStandingThere) {
  const struct {
    const char* label;
    void (*make)(const fs::path& file, const fs::path& at);
  } cases[] = {
      {"symbolic link",
       [](const fs::path& file, const fs::path& at) { fs::create_symlink(file, at); }},
      {"hard link",
       [](const fs::path& file, const fs::path& at) { fs::create_hard_link(file, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own temporary folder so that the link from the previous case is gone.
    TempDir d;
    auto file = d.write("in/a.txt", "a");
    fs::create_directories(d / "out/documents");
    // The link at the target points to the very file being moved, yet it counts as a different
    // file. The move fails with EEXIST, the source keeps its content and no record is added.
    c.make(file, d / "out/documents/a.txt");
    std::size_t before = undo_count();
    auto r = run({{file.string(), "a.txt"}}, {ClassifyMove{"type", (d / "out").string()}});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ((*r)[0].new_path, std::nullopt);
    EXPECT_EQ((*r)[0].error, "File exists (os error 17)");
    EXPECT_EQ(read_file(file), "a");
    EXPECT_EQ(undo_count(), before);
  }
}

// A folder named like an image is classified by that name and moved with its contents.
TEST_F(FileOpsTest, FolderIsMovedWholeButCannotBeChecksummed) {
  dir.write("album.png/inside.txt", "i");
  auto r = run({pair("album.png")}, {ClassifyMove{"type", path("out")}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].new_path, path("out/images/album.png"));
  EXPECT_EQ(read_file(dir / "out/images/album.png/inside.txt"), "i");

  // A checksum that cannot read its input fails the whole command, and the message names the path
  // and the system error.
  r = run({pair("out/images/album.png")}, {Checksum{"md5"}});
  EXPECT_EQ(outcome(r), "err 文件操作错误: 读取失败 " + path("out/images/album.png") +
                            ": Is a directory (os error 21)");
}

// Renaming across file systems fails with EXDEV for that file. The category folder is still made
// on the other side, and both the file and the undo state stay as they were.
TEST_F(FileOpsTest, MoveToAnotherVolumeFailsPerFile) {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  struct stat a {
  }, b{};
  // Skips unless /dev/shm exists and lies on a different device from the temporary folder.
  if (::stat(shm.c_str(), &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  const fs::path dest = shm / ("tolvik-test-" + dir.path().filename().string());
  dir.write("x.txt", "x");
  auto r = run({pair("x.txt")}, {ClassifyMove{"type", dest.string()}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[0].error, "Invalid cross-device link (os error 18)");
  EXPECT_TRUE(fs::is_directory(dest / "documents"));
  EXPECT_EQ(read_file(dir / "x.txt"), "x");
  EXPECT_EQ(undo_count(), 0u);
  // The destination is outside the temporary folder, so it is removed by hand. Passing ec keeps a
  // failed removal from throwing.
  fs::remove_all(dest, ec);
}

// A failure that aborts the command keeps earlier moves on disk but records no undo entry for
// them.
TEST_F(FileOpsTest, WholeCommandFailuresLeaveEarlierWorkAndNoRecord) {
  dir.write("blocker", "I am a file");
  dir.write("out/images", "also a file");
  dir.write("a.txt", "a");
  dir.write("b.jpg", "b");
  // In the first case the destination itself is a file, so the command fails with EEXIST before
  // anything moves.
  struct {
    std::vector<FileOp> ops;
    std::string expected;
  } cases[] = {
      {{ClassifyMove{"type", path("blocker")}}, "err 文件操作错误: File exists (os error 17)"},
      // a.txt moves to documents first; then images cannot be made.
      {{ClassifyMove{"type", path("out")}}, "err 文件操作错误: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(run({pair("a.txt"), pair("b.jpg")}, c.ops)), c.expected);
  }
  // Neither blocking file is replaced, a.txt stays where the second case moved it, and b.jpg never
  // leaves.
  EXPECT_EQ(read_file(dir / "blocker"), "I am a file");
  EXPECT_EQ(read_file(dir / "out/images"), "also a file");
  EXPECT_EQ(read_file(dir / "out/documents/a.txt"), "a");
  EXPECT_EQ(read_file(dir / "b.jpg"), "b");
  EXPECT_EQ(undo_count(), 0u);
}

// Each operation works on the paths as given, not on where an earlier operation put a file. Here
// the checksum reads the moved-away a.txt and fails the command, so the move stays on disk with no
// undo record.
TEST_F(FileOpsTest, ChecksumAfterAMoveLooksAtTheOldPath) {
  dir.write("a.txt", "a");
  auto r = run({pair("a.txt")}, {ClassifyMove{"type", path("out")}, Checksum{"sha256"}});
  EXPECT_EQ(outcome(r), "err 文件操作错误: 读取失败 " + path("a.txt") +
                            ": No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir / "out/documents/a.txt"), "a");
  EXPECT_EQ(undo_count(), 0u);
}

// Results come checksum by checksum: both files for md5, then both files for sha1, which makes
// four entries.
TEST_F(FileOpsTest, ChecksumsAndTheOrderOfTheirFailures) {
  dir.write("abc.txt", "abc");
  dir.write("empty.txt", "");
  auto r = run({pair("abc.txt"), pair("empty.txt")}, {Checksum{"md5"}, Checksum{"sha1"}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ(json::to_compact((*r)[0]),
            R"({"path":")" + path("abc.txt") +
                R"(","new_path":null,"error":null,"checksum":"900150983cd24fb0d6963f7d28e17f72"})");
  EXPECT_EQ((*r)[1].checksum, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ((*r)[3].checksum, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  const struct {
    commands::PairList files;
    std::string expected;
  } cases[] = {
      {{}, "[]"},
      {{pair("abc.txt")}, "err 文件操作错误: 不支持的校验算法"},
      {{pair("nope.txt"), pair("abc.txt")},
       "err 文件操作错误: 读取失败 " + path("nope.txt") +
           ": No such file or directory (os error 2)"},
  };
  // "SHA256" is not a supported name. With no files the reply is an empty list, and with one
  // readable file the name fails the command. With a missing file first, that file's read error is
  // what gets reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(outcome(run(c.files, {Checksum{"SHA256"}})), c.expected);
  }
}

// A checksum of a named pipe once waited for a writer forever, and one of /dev/zero never ended.
TEST_F(FileOpsTest, ChecksumOfAPipeOrADeviceFailsWithoutWaiting) {
  // The FIFO has no writer, and a plain blocking open for reading would wait for one.
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {path("pipe.txt"), "不是普通文件 (命名管道)"},
      {"/dev/zero", "不是普通文件 (字符设备)"},
  };
  // A named pipe and a character device each fail the command as not a regular file, and the
  // reason names the file type.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = run({{c.path, "x"}}, {Checksum{"md5"}});
    EXPECT_EQ(outcome(r), "err 文件操作错误: 读取失败 " + c.path + ": " + c.reason);
  }
}

// With no operations the reply is empty. With no files the destination folder tree is still
// created. Neither run leaves an undo record.
TEST_F(FileOpsTest, EmptyListsReplyEmptyButStillMakeTheDestination) {
  dir.write("a.txt", "a");
  EXPECT_EQ(outcome(run({pair("a.txt")}, {})), "[]");
  EXPECT_EQ(outcome(run({}, {ClassifyMove{"type", path("made/deep")}})), "[]");
  EXPECT_TRUE(fs::is_directory(dir / "made/deep"));
  EXPECT_EQ(undo_count(), 0u);
}

// Setting read_only to true clears every write bit (0764 to 0544), and repeating it changes
// nothing. Setting it to false adds back only the owner's write bit (0544 to 0744). An unset field
// leaves the mode alone, and attribute changes record no undo.
TEST_F(FileOpsTest, ReadOnlyRemovesWriteBitsAndFalseGivesTheOwnerWriteBack) {
  auto file = dir.write("a.txt", "a");
  fs::permissions(file, fs::perms(0764));
  // Reads only the permission bits, as an int to compare with the octal expectations.
  auto mode = [&] { return static_cast<int>(fs::status(file).permissions()); };
  const struct {
    std::optional<bool> read_only;
    int expected;
  } cases[] = {
      {std::nullopt, 0764}, {true, 0544}, {true, 0544}, {false, 0744}, {false, 0744},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto r = run({pair("a.txt")}, {ModifyAttributes{std::nullopt, std::nullopt, c.read_only, {}}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(json::to_compact(*r), R"([{"path":")" + path("a.txt") +
                                        R"(","new_path":null,"error":null,"checksum":null}])");
    EXPECT_EQ(mode(), c.expected);
  }
  EXPECT_EQ(undo_count(), 0u);
}

// Each change that cannot be made is that file's error, in the order the dialog lists them,
// and the next file still gets its changes.
TEST_F(FileOpsTest, AttributeChangesThatCannotBeMadeAreTheFilesError) {
  auto file = dir.write("a.txt", "a");
  dir.write("b.txt", "b");
  fs::permissions(file, fs::perms(0644));
  const struct {
    ModifyAttributes op;
    const char* a_error;
    const char* gone_error;
  } cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, true},
       "此系统没有隐藏属性",
       "此系统没有隐藏属性"},
      {{std::nullopt, std::nullopt, std::nullopt, false},
       "此系统没有隐藏属性",
       "此系统没有隐藏属性"},
      {{"2026-12-06 10:00:00", std::nullopt, std::nullopt, std::nullopt},
       "此系统不能修改创建日期",
       "此系统不能修改创建日期"},
      {{std::nullopt, std::nullopt, true, std::nullopt},
       nullptr,
       "No such file or directory (os error 2)"},
      // A missing file fails every call alike: its reason once.
      {{std::nullopt, "2026-12-06 10:00", false, std::nullopt},
       nullptr,
       "No such file or directory (os error 2)"},
      {{"2026-12-06 10:00", "2026-12-06 10:00", true, true},
       "此系统不能修改创建日期; 此系统没有隐藏属性",
       "No such file or directory (os error 2); 此系统不能修改创建日期; 此系统没有隐藏属性"},
  };
  for (const auto& c : cases) {
    auto r = run({pair("a.txt"), pair("gone.txt"), pair("b.txt")}, {c.op});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 3u);
    SCOPED_TRACE(json::to_compact(*r));
    EXPECT_EQ((*r)[0].error, c.a_error ? std::optional<std::string>(c.a_error) : std::nullopt);
    EXPECT_EQ((*r)[1].error, c.gone_error);
    // b.txt must get the same result as a.txt, which shows that the missing file between them did
    // not stop the batch.
    EXPECT_EQ((*r)[2].error, (*r)[0].error);
  }
  // The last case made both files read-only despite the errors beside it.
  EXPECT_EQ(static_cast<int>(fs::status(dir / "b.txt").permissions()), 0444);
  EXPECT_EQ(undo_count(), 0u);
}

// The dialog's date texts are local time; the time zone here is fixed at UTC+8.
TEST_F(FileOpsTest, ModifiedDateSetsTheModificationTimeFromLocalTime) {
  const char* old_tz = std::getenv("TZ");
  const std::optional<std::string> saved =
      old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  auto file = dir.write("a.txt", "a");
  using namespace std::chrono;
  // Returns seconds since the epoch for a UTC time on 2026-12-06. A negative hour reaches back
  // into the previous day.
  const auto utc = [](int h, int m, int s) {
    return static_cast<long>((sys_days(2026y / December / 6) + hours(h) + minutes(m) + seconds(s))
                                 .time_since_epoch()
                                 .count());
  };
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const struct {
    const char* text;
    long mtime;  // 0: unchanged, with the error "日期格式无效: " and the text
  } cases[] = {
      {"2026-12-06 10:00:00", utc(2, 0, 0)},
      {"2026-12-06T10:30:15", utc(2, 30, 15)},
      {"2026-12-06 18:05", utc(10, 5, 0)},
      {"2026-12-06T00:00", utc(-8, 0, 0)},
      {" 2026-12-06 09:00:01 ", utc(1, 0, 1)},
      {"", 0},  // an emptied field changes nothing
      {"2026-12-06", 0},
      {"2026-13-06 10:00:00", 0},
      {"2026-02-30 10:00:00", 0},
      {"2026-12-06 24:00:00", 0},
      {"2026-12-06 10:60", 0},
      {"2026/12/06 10:00:00", 0},
      {"2026-12-06 10:00:00Z", 0},
      {"明天", 0},
  };
  // Holds the expected modification time, carried forward, because a rejected or empty text must
  // leave the last accepted time in place.
  long last = before.st_mtim.tv_sec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = run({pair("a.txt")}, {ModifyAttributes{std::nullopt, c.text, std::nullopt, {}}});
    ASSERT_TRUE(r.has_value());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The accepted form is a date, then a space or "T", then hours and minutes with optional
    // seconds, and surrounding spaces are trimmed. For example, "T00:00" local becomes 16:00 UTC
    // on the day before.
    if (c.mtime != 0) {
      EXPECT_EQ((*r)[0].error, std::nullopt);
      last = c.mtime;
    } else if (*c.text != '\0') {
      // A missing time, an out-of-range month, day, hour or minute, other separators and a zone
      // suffix are all rejected.
      EXPECT_EQ((*r)[0].error, std::string("日期格式无效: ") + c.text);
    }
    EXPECT_EQ(st.st_mtim.tv_sec, last);
    // Only the modification time is set, so the access time stays as it was.
    EXPECT_EQ(st.st_atim.tv_sec, before.st_atim.tv_sec);  // the access time stays
  }
  // Restores the caller's TZ.
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Read-only on a link once changed its target, wherever that lies; a link is left alone, as a
// folder is, and so is its target.
TEST_F(FileOpsTest, AttributeChangesOnALinkLeaveItsTargetAlone) {
  // The target lives in a separate temporary folder that is reached only through the link.
  TempDir elsewhere;
  auto target = elsewhere.write("target.txt", "t");
  fs::permissions(target, fs::perms(0644));
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  fs::create_symlink(target, dir / "link.txt");
  // The link gets both a read-only flag and a modified date, and each direction is tried. Each run
  // reports no error, yet the target's mode and modification time stay unchanged.
  for (bool read_only : {true, false}) {
    auto r = run({pair("link.txt")},
                 {ModifyAttributes{std::nullopt, "2001-02-03 04:05:06", read_only, std::nullopt}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0].error, std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
}

// Read-only on a folder once cleared its write bits, so every later rename or move inside it
// failed, and false never set them back.
TEST_F(FileOpsTest, ReadOnlyLeavesAFolderUnchanged) {
  // Read-only on a folder leaves its 0755 mode, so a file inside can still be moved into a new
  // category folder under it.
  dir.write("box/a.txt", "a");
  fs::permissions(dir / "box", fs::perms(0755));
  auto r = run({pair("box")}, {ModifyAttributes{std::nullopt, std::nullopt, true, std::nullopt}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(static_cast<int>(fs::status(dir / "box").permissions()), 0755);
  auto moved = run({pair("box/a.txt")}, {ClassifyMove{"type", path("box")}});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)[0].new_path, path("box/documents/a.txt"));
}

// Results are grouped by operation, each over every file in order, so three operations on two
// files give six entries.
TEST_F(FileOpsTest, ResultsComeOperationByOperation) {
  dir.write("a.txt", "abc");
  dir.write("b.txt", "");
  auto r = run({pair("a.txt"), pair("b.txt")},
               {Checksum{"md5"}, ModifyAttributes{}, ClassifyMove{"x", path("o")}});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 6u);
  std::vector<std::string> order;
  for (const auto& e : *r) order.push_back(fs::path(e.path).filename().string());
  EXPECT_EQ(order,
            (std::vector<std::string>{"a.txt", "b.txt", "a.txt", "b.txt", "a.txt", "b.txt"}));
  // Only the checksum entries carry a checksum.
  EXPECT_TRUE((*r)[0].checksum.has_value());
  EXPECT_FALSE((*r)[2].checksum.has_value());
  EXPECT_EQ((*r)[5].new_path, path("o/others/b.txt"));
}

}  // namespace
}  // namespace tolvik::fileops
