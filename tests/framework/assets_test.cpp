// The embedded page: every built file served byte for byte, HTML under the exact policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "framework/context.hpp"
#include "framework/embedded.hpp"

namespace tolvik::framework {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the comparison with the table's bytes sees no newline
// translation.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test builds its context the same way, from the embedded asset table and the embedded script
// hash.
Context context() { return generate_context(embedded::assets(), embedded::script_hash()); }

TEST(AssetTable, ServesEveryBuiltFileByteIdentical) {
  auto ctx = context();
  std::size_t files = 0;
  // Each regular file under the built UI folder must be in the table under "/" plus its relative
  // path with forward slashes; for example assets/app.js under that folder is looked up as
  // "/assets/app.js".
  for (const auto& e : fs::recursive_directory_iterator(TOLVIK_UI_DIST)) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::string path = "/" + fs::relative(e.path(), TOLVIK_UI_DIST).generic_string();
    SCOPED_TRACE(path);
    auto asset = ctx.assets.get(path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes, read_bytes(e.path()));
    // Only HTML files carry a content security policy; every other asset must have none.
    EXPECT_EQ(asset->csp.has_value(), path.ends_with(".html"));
  }
  // Together with every built file being found, equal counts mean the table holds no entry beyond
  // the built files.
  EXPECT_EQ(files, embedded::assets().size());
  // The stored size of an entry may exceed its raw size by at most 15 bytes.
  for (const auto& e : embedded::assets()) EXPECT_LT(e.size, e.raw_size + 16) << e.path;
}

TEST(AssetTable, TheIndexPageCarriesThePolicyWithTheScriptHash) {
  auto ctx = context();
  auto index = ctx.assets.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  auto hash = embedded::script_hash();
  // 53 characters: the 8-character prefix "'sha256-", 44 base64 characters for a 32-byte SHA-256
  // digest, and the closing quote.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-"));
  EXPECT_EQ(*index->csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: "
            "tolvik://localhost data:; connect-src 'self' ipc: tolvik://localhost; script-src "
            "'self' " +
                std::string(hash));
  // The root path serves the same bytes as the index page.
  EXPECT_EQ(ctx.assets.get("/")->bytes, index->bytes);
}

TEST(AssetTable, APathNotInTheTableIsNotFound) {
  auto ctx = context();
  // Lookup is exact: a path without the leading slash, in other letter case, naming a folder,
  // empty, or climbing with ".." is not found.
  for (std::string_view path :
       {"/missing.js", "index.html", "/INDEX.HTML", "/assets/", "", "/../index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ctx.assets.get(path));
  }
}

TEST(AssetTable, TheProductMarkComesFromTheManifest) {
  auto icon = context().assets.get("/icon.svg");
  ASSERT_TRUE(icon);
  // The icon is read from the manifest folder two levels above the built UI folder, not from the
  // build output.
  EXPECT_EQ(icon->bytes, read_bytes(fs::path(TOLVIK_UI_DIST) / "../../manifest/icon.svg"));
  EXPECT_EQ(icon->mime_type, "image/svg+xml");
}

TEST(Context, TheConfigurationOfTheWindowAndIdentity) {
  auto ctx = context();
  EXPECT_EQ(ctx.product_name, "Tolvik");
  EXPECT_EQ(ctx.version, "1.1.2");
  EXPECT_EQ(ctx.identifier, "com.ruvo.tolvik");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.title, "拓序客 Tolvik");
  EXPECT_EQ(ctx.window.width, 1100);
  EXPECT_EQ(ctx.window.height, 720);
  EXPECT_EQ(ctx.window.min_width, 900);
  EXPECT_EQ(ctx.window.min_height, 600);
  // The default window icon is the 32-pixel PNG.
  auto icon = ctx.default_window_icon;
  // In a PNG, byte 1 of the signature is 'P', and the big-endian width and height fields end at
  // offsets 19 and 23, so their low bytes are 32 for a 32×32 image; the size check keeps those
  // indexes in range.
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(icon[1], 'P');
  EXPECT_EQ(icon[19], 32);
  EXPECT_EQ(icon[23], 32);
}

TEST(Origin, OnlyTheProgramsOwnOrigin) {
  // Only the tolvik scheme with host exactly "localhost" and no port counts; any path is allowed,
  // while a longer host, a port, another scheme or another host does not.
  constexpr std::pair<std::string_view, bool> kCases[] = {
      {"tolvik://localhost", true},
      {"tolvik://localhost/index.html", true},
      {"tolvik://localhost.evil/", false},
      {"tolvik://localhost:1/", false},
      {"https://localhost/", false},
      {"tolvik://other/", false},
      {"about:blank", false},
  };
  for (const auto& [uri, own] : kCases) EXPECT_EQ(is_own_origin(uri), own) << uri;
}

}  // namespace
}  // namespace tolvik::framework
