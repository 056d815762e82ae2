// One file through the worker: output path and encoder, the JPEG quality, and the failures
// that must leave every existing file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "image/fixtures.hpp"
#include "image/ops.hpp"
#include "image/worker.hpp"
#include "json/json.hpp"
#include "support/denied.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::image {
namespace {

using fixtures::write_image;
using tolvik::testing::read_file;
using tolvik::testing::TempDir;

// Parses a JSON list into operations and dereferences both results, so callers pass only text that
// parses and converts.
std::vector<ImageOp> ops(std::string_view json_list) {
  return *json::from_value<std::vector<ImageOp>>(*json::parse(json_list));
}

// First n bytes of a file, used to check the signature an encoder wrote.
std::string head(const std::filesystem::path& p, std::size_t n) {
  return read_file(p).substr(0, n);
}

// Counts the entries in a folder, so a test can show that no temporary or extra file was left.
std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(PlanOutput, StemExtensionAndFolder) {
  struct Case {
    const char* source;
    const char* ops;
    const char* path;
  };
  // Without a convert the source path stays; the first convert decides and its text is kept as
  // given, so "PNG" stays upper case; an empty format leaves only the dot of the last extension; a
  // name with no extension, or only a leading dot, gets ".jpeg"; a name that is not valid UTF-8
  // does not come back byte for byte.
  const Case cases[] = {
      {"/p/photo.jpg", "[]", "/p/photo.jpg"},
      {"/p/photo.jpg", R"([{"type":"convert","format":"png"},{"type":"convert","format":"bmp"}])",
       "/p/photo.png"},
      {"/p/anim.gif", R"([{"type":"convert","format":"PNG"}])", "/p/anim.PNG"},
      {"photo.tar.gz", R"([{"type":"convert","format":""}])", "photo.tar."},
      {"/p/.profile", "[]", "/p/.profile.jpeg"},
      {"/p/noext", "[]", "/p/noext.jpeg"},
      {"/p/a.", "[]", "/p/a."},
      {"/p/caf\xE9.jpg", "[]", "/p/caf\xEF\xBF\xBD.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(plan_output(c.source, ops(c.ops)).path, c.path);
  }
}

TEST(JpegQuality, FirstConvertWithQualityOrCompress) {
  // With no operations the quality is 75; a convert whose quality is null is passed over for the
  // compress after it, while a convert with 90 comes first and wins.
  EXPECT_EQ(jpeg_quality(ops("[]")), 75);
  EXPECT_EQ(
      jpeg_quality(ops(
          R"([{"type":"convert","format":"jpeg","quality":null},{"type":"compress","quality":60}])")),
      60);
  EXPECT_EQ(
      jpeg_quality(ops(
          R"([{"type":"convert","format":"jpg","quality":90},{"type":"compress","quality":60}])")),
      90);
}

TEST(ProcessImage, WritesBackOverItsSourceThroughTheEncoderOfItsExtension) {
  TempDir dir;
  write_image(dir / "photo.jpg", 40, 30);
  write_image(dir / "anim.gif", 40, 30);
  auto before = std::filesystem::file_size(dir / "photo.jpg");
  // A compress alone keeps the path, so the result names the source as the new path, with
  // output_created false and new_size read after the write.
  auto r = process_image((dir / "photo.jpg").string(), ops(R"([{"type":"compress","quality":5}])"));
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.new_path, (dir / "photo.jpg").string());
  EXPECT_EQ(r.original_size, before);
  EXPECT_EQ(r.new_size, std::filesystem::file_size(dir / "photo.jpg"));
  EXPECT_FALSE(r.output_created);
  // With no operations, a GIF is written back as a GIF through the encoder its extension names.
  auto gif = process_image((dir / "anim.gif").string(), {});
  ASSERT_FALSE(gif.error) << *gif.error;
  EXPECT_EQ(head(dir / "anim.gif", 3), "GIF");
  EXPECT_EQ(entries(dir.path()), 2u);  // no temporary file left
}

TEST(ProcessImage, ConvertWritesANewFileInTheNamedFormat) {
  TempDir dir;
  write_image(dir / "a.jpg", 40, 30);
  // Width 20 with aspect from 40 × 30 gives 20 × 15, written to a new a.PNG beside the source.
  auto r = process_image(
      (dir / "a.jpg").string(),
      ops(R"([{"type":"resize","width":20,"keep_aspect":true},{"type":"convert","format":"PNG"}])"));
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_TRUE(r.output_created);
  EXPECT_EQ(head(dir / "a.PNG", 4), "\x89PNG");
  auto out = decode((dir / "a.PNG").string());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 20u);
  EXPECT_EQ(out->height, 15u);
  // The convert left the source unchanged, so it can be converted again, this time to BMP.
  auto bmp = process_image((dir / "a.jpg").string(), ops(R"([{"type":"convert","format":"bmp"}])"));
  ASSERT_FALSE(bmp.error) << *bmp.error;
  EXPECT_EQ(head(dir / "a.bmp", 2), "BM");
}

TEST(ProcessImage, PngOutputKeepsAlphaOfTheDrawing) {
  TempDir dir;
  write_image(dir / "a.png", 300, 200);
  // Radius 500 on 300 × 200 comes down to 100, then a 2-pixel border at alpha 128 covers the outer
  // ring.
  auto r = process_image(
      (dir / "a.png").string(),
      ops(R"([{"type":"round_corner","radius":500},{"type":"border","width":2,"color":"#FFFFFF80"}])"));
  ASSERT_FALSE(r.error) << *r.error;
  auto px = to_rgba8(*decode((dir / "a.png").string()));
  ASSERT_TRUE(px);
  EXPECT_EQ(px->at(0, 0)[3], 128);  // the border painted over the cleared corner
  // (10, 10) lies inside the border ring's edge but outside the rounded corner, so it stays
  // cleared.
  EXPECT_EQ(px->at(10, 10)[3], 0);
  EXPECT_EQ(px->at(150, 100)[3], 255);
}

TEST(ProcessImage, WatermarkDrawsItsText) {
  TempDir dir;
  // With a height of 100 the 60-pixel border is cut to 50 and its top and bottom bands meet, so
  // the whole image turns white before the text.
  write_image(dir / "w.png", 200, 100, 4);
  // Paint the image white first, then write black text in the middle.
  auto r = process_image((dir / "w.png").string(),
                         ops(R"([{"type":"border","width":60,"color":"#FFFFFF"},
                                 {"type":"watermark","text":"拓序客","font_size":30,"color":"#000000","position":"center"}])"));
  ASSERT_FALSE(r.error) << *r.error;
  auto px = to_rgba8(*decode((dir / "w.png").string()));
  // Counts pixels whose red sample is below 128, which only the black text can leave.
  std::size_t dark = 0;
  for (std::uint32_t y = 0; y < px->height; ++y) {
    for (std::uint32_t x = 0; x < px->width; ++x) dark += px->at(x, y)[0] < 128;
  }
  EXPECT_GT(dark, 100u);
  // A corner pixel, far from the centred text, is still the white of the border.
  EXPECT_EQ(px->at(5, 5)[0], 255);
}

// ImageMagick's saver expanded "%d" and the like in the path it was given: the image went
// elsewhere and the empty temporary file took the source's place, reported as written.
TEST(ProcessImage, BmpOutputInAFolderWhoseNameHoldsPercentSequences) {
  TempDir dir;
  TempDir elsewhere;  // fixtures are made here, as the encoders once could not write there
  write_image(elsewhere / "x.bmp", 40, 30);
  write_image(elsewhere / "y.png", 40, 30);
  struct Case {
    const char* source;
    const char* ops;
    const char* output;
  };
  const Case cases[] = {
      {"x.bmp", "[]", "x.bmp"},
      {"y.png", R"([{"type":"convert","format":"bmp"}])", "y.bmp"},
  };
  // Each folder name holds percent sequences that a format-expanding saver would rewrite.
  for (const char* folder : {"a%d", "b%o", "c%x", "%s%%"}) {
    std::filesystem::create_directory(dir / folder);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(folder) + "/" + c.source);
      // Copies keep the fixtures apart from the folder under test.
      std::filesystem::copy_file(elsewhere / c.source, dir / folder / c.source);
      auto r = process_image((dir / folder / c.source).string(), ops(c.ops));
      ASSERT_FALSE(r.error) << *r.error;
      const auto output = dir / folder / c.output;
      // The reported path must be the literal one inside the percent folder.
      EXPECT_EQ(r.new_path, output.string());
      ASSERT_TRUE(r.new_size);
      // A non-empty file matching new_size shows the pixels reached this path and not only an
      // empty file.
      EXPECT_GT(*r.new_size, 0u);
      EXPECT_EQ(*r.new_size, std::filesystem::file_size(output));
      // Decoding back at 40 wide confirms a whole image was written, both when the BMP is
      // rewritten in place and when a PNG is converted.
      auto back = decode(output.string());
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(back->width, 40u);
    }
    EXPECT_EQ(entries(dir / folder), 3u);  // x.bmp, y.png, y.bmp
  }
  EXPECT_EQ(entries(dir.path()), 4u);  // nothing written beside the folders
}

// One failure case: the operations as JSON and the start of the message after the common prefix.
struct FailCase {
  const char* name;
  const char* ops;
  const char* message_start;
};

// A named pipe called "*.png" once blocked the worker, and with it the batch, forever; a 10 GB
// sparse scan (or watermark) was read whole and ended the process.
TEST(ProcessImage, ASourceOrMarkThatCannotBeReadFailsAtOnce) {
  TempDir dir;
  write_image(dir / "ok.png", 20, 20);
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* cause;
  };
  // A named pipe, which would block a reader, and a sparse file of 10 << 30 bytes that takes
  // almost no disk.
  const Case cases[] = {
      {"p.png", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "不是普通文件 (命名管道)"},
      {"scan.tif",
       [](const std::string& p) {
         std::filesystem::resize_file(TempDir::write_at(p, ""), 10ull << 30);
       },
       "文件过大"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    c.make(path);
    // The same file as a source fails before any operation runs.
    auto source = process_image(path, {});
    ASSERT_TRUE(source.error);
    // The source's message carries its path; the mark's message below has only the cause.
    EXPECT_EQ(*source.error, "图片处理错误: 解码失败 " + path + ": " + c.cause);
    // Then the same file as the watermark image of a readable source.
    auto mark = process_image((dir / "ok.png").string(),
                              ops(R"([{"type":"image_watermark","image_path":")" + path +
                                  R"(","position":"center","opacity":1}])"));
    ASSERT_TRUE(mark.error);
    EXPECT_EQ(*mark.error, std::string("图片处理错误: 水印图片加载失败: ") + c.cause);
  }
}

// Tiny PNGs blown up to 11500 × 11500 with a watermark went far past the budget, which counted
// only the decoded pixels; now every image a file's operations make counts.
TEST(ProcessImage, TheBudgetCoversEveryImageTheOperationsMake) {
  TempDir dir;
  write_image(dir / "tiny.png", 64, 48);
  // Forced to 1000 × 1000, bordered, then shrunk to 16 × 16: the decoded image is small but the
  // middle step is not.
  const auto grow = ops(R"([{"type":"resize","width":1000,"height":1000,"keep_aspect":false},)"
                        R"({"type":"border","width":2,"color":"#ff0000"},)"
                        R"({"type":"resize","width":16,"height":16,"keep_aspect":false}])");
  // Holds the fixture's 64 × 48 size, so peak_bytes can be asked without decoding.
  DecodeInfo tiny{{64, 48}, 3, 1, 100};
  std::uint64_t need = peak_bytes(tiny, grow, std::nullopt, {});
  // The bounds are 1000 × 1000 × 4 × 2 = 8,000,000 and 16,000,000 bytes.
  EXPECT_GE(need, 1000u * 1000 * 4 * 2);  // the RGBA copy beside its conversion buffer
  EXPECT_LT(need, 1000u * 1000 * 4 * 4);

  // One byte under the peak must be refused before anything is written, so the width read back
  // stays 64.
  PixelBudget small(need - 1);
  auto refused = process_image((dir / "tiny.png").string(), grow, &small);
  ASSERT_TRUE(refused.error);
  EXPECT_TRUE(refused.error->starts_with("图片处理错误: 内存不足 ")) << *refused.error;
  EXPECT_EQ(decode((dir / "tiny.png").string())->width, 64u);

  // Exactly the peak is enough, and the file ends 16 wide.
  PixelBudget enough(need);
  auto done = process_image((dir / "tiny.png").string(), grow, &enough);
  ASSERT_FALSE(done.error) << *done.error;
  EXPECT_EQ(decode((dir / "tiny.png").string())->width, 16u);
}

// Resizes going down and up again took exponential time (12 of them never ended): each now
// acts once on the working image.
TEST(ProcessImage, AChainOfResizesUpAndDownActsOnceEach) {
  TempDir dir;
  write_image(dir / "photo.jpg", 400, 300);
  std::string chain = "[";
  // Sixteen resizes alternate width 2000 and 50, the first without a leading comma, ending on 50.
  for (int i = 0; i < 16; ++i) {
    chain += fmt::format(R"({}{{"type":"resize","width":{},"keep_aspect":true}})", i ? "," : "",
                         i % 2 ? 50 : 2000);
  }
  auto r = process_image((dir / "photo.jpg").string(), ops(chain + "]"));
  ASSERT_FALSE(r.error) << *r.error;
  auto out = decode((dir / "photo.jpg").string());
  ASSERT_TRUE(out);
  // Width 2000 never enlarges, so the image ends 50 wide and 300 × 50 / 400 = 37.5 comes out as
  // 37.
  EXPECT_EQ(out->width, 50u);
  EXPECT_EQ(out->height, 37u);
}

TEST(ProcessImage, FailuresWriteNothingAndLeaveFilesAlone) {
  TempDir dir;
  write_image(dir / "src.jpg", 40, 30);
  write_image(dir / "src.png", 10, 10);  // stands where a PNG conversion would write
  const std::string src = (dir / "src.jpg").string();
  const std::string jpeg = read_file(src), png = read_file(dir / "src.png");
  // An unsupported format, an existing target, a zero crop, a resize too large for memory and a
  // missing watermark file.
  const FailCase cases[] = {
      {"unknown format", R"([{"type":"convert","format":"webp"}])",
       "保存失败: 不支持的输出格式 webp"},
      {"output taken", R"([{"type":"convert","format":"png"}])", "保存失败: 目标文件已存在 "},
      {"no pixels", R"([{"type":"crop","x":0,"y":0,"width":0,"height":0}])",
       "保存失败: 图片尺寸为零"},
      {"huge", R"([{"type":"resize","width":60000,"height":60000,"keep_aspect":false}])",
       "内存不足 "},
      {"mark missing",
       R"([{"type":"image_watermark","image_path":"/nonexistent.png","position":"center","opacity":1}])",
       "水印图片加载失败: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each failure must leave no new path, zero original_size, no new_size, both files byte for
    // byte the same and only the two fixtures in the folder.
    auto r = process_image(src, ops(c.ops));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(std::string("图片处理错误: ") + c.message_start)) << *r.error;
    EXPECT_FALSE(r.new_path);
    EXPECT_EQ(r.original_size, 0u);
    EXPECT_FALSE(r.new_size);
    EXPECT_EQ(read_file(src), jpeg);
    EXPECT_EQ(read_file(dir / "src.png"), png);
    EXPECT_EQ(entries(dir.path()), 2u);
  }
}

TEST(ProcessImage, ReadOnlyFolderFailsTheWriteAndKeepsTheSource) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");  // the fixture writer makes no folders
  write_image(dir / "ro" / "a.jpg", 20, 20);
  std::string before = read_file(dir / "ro" / "a.jpg");
  ::chmod((dir / "ro").c_str(), 0555);
  // The lambda ends PermissionBitsHold before the folder's write bit is put back.
  auto r = [&] {
    testing::PermissionBitsHold as_any_user;  // root too
    return process_image((dir / "ro" / "a.jpg").string(), {});
  }();
  ::chmod((dir / "ro").c_str(), 0755);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->starts_with("图片处理错误: 保存失败: Permission denied")) << *r.error;
  EXPECT_EQ(read_file(dir / "ro" / "a.jpg"), before);
}

}  // namespace
}  // namespace tolvik::image
