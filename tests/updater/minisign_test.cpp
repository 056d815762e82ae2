// minisign signatures: files made by the minisign tool verify, the test signer's files satisfy
// the tool, and every way a signature can be wrong is refused with its own text.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "updater/minisign.hpp"
#include "updater/signing.hpp"

namespace tolvik::updater {
namespace {

// Two different key ids; the next tests give kId to two signers to check that a matching id alone
// is not enough.
constexpr KeyId kId = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr KeyId kOtherId = {8, 7, 6, 5, 4, 3, 2, 1};

// True only when the tool starts and exits with 0.
bool have_minisign() {
  auto r = platform::run_process("minisign", {"-v"});
  return r && r->exit_code == 0;
}

TEST(Minisign, InteroperatesWithTheMinisignTool) {
  if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
  testing::TempDir dir;
  auto file = dir.write("pkg", "the package\n").string();
  std::string pub = (dir / "key.pub").string(), sec = (dir / "key.sec").string();
  // -G makes a key pair, and -W leaves the secret key without a password, so signing needs no
  // input.
  auto gen = platform::run_process("minisign", {"-G", "-W", "-p", pub, "-s", sec});
  ASSERT_TRUE(gen && gen->exit_code == 0) << (gen ? gen->err : gen.error().text());
  // parse_public_key takes the whole key file as base64, the same form the settings' pubkey uses.
  auto key = parse_public_key(base64_encode(testing::read_file(pub)));
  ASSERT_TRUE(key) << key.error();

  // With -l the tool makes a legacy signature over the data itself. Without it, the signature is
  // over the data's hash, which is what prehashed reports.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // The release's version as the publishing step signs it.
    std::vector<std::string> args = {
        "-S", "-s", sec, "-m", file, "-t", "timestamp:1\tfile:pkg\tversion:1.2.0"};
    if (legacy) args.push_back("-l");
    auto signed_ = platform::run_process("minisign", args);
    ASSERT_TRUE(signed_ && signed_->exit_code == 0) << (signed_ ? signed_->err : "");
    auto sig = parse_signature(base64_encode(testing::read_file(file + ".minisig")));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:pkg\tversion:1.2.0");
    // trusted_field looks up a name:value pair among the tab-separated fields of the trusted
    // comment. A name that is not there yields nullopt.
    EXPECT_EQ(trusted_field(*sig, "version"), "1.2.0");
    EXPECT_EQ(trusted_field(*sig, "file"), "pkg");
    EXPECT_EQ(trusted_field(*sig, "hashed"), std::nullopt);
    EXPECT_TRUE(verify(*key, *sig, "the package\n"));
    EXPECT_FALSE(verify(*key, *sig, "the package!\n"));
  }

  // The other way round: what the tests sign, the tool accepts.
  testing::SigningKey ours(kId);
  dir.write("ours.pub", ours.public_file());
  for (bool prehashed : {true, false}) {
    dir.write("pkg.sig", ours.signature_file("the package\n", prehashed));
    auto check = platform::run_process("minisign", {"-V", "-p", (dir / "ours.pub").string(), "-m",
                                                    file, "-x", (dir / "pkg.sig").string()});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exit_code, 0) << check->err;
  }
}

// key and impostor share an id but sign differently. stranger has a different id.
TEST(Minisign, EveryWrongSignatureIsRefusedWithItsReason) {
  testing::SigningKey key(kId), impostor(kId), stranger(kOtherId);
  auto pub = parse_public_key(key.pubkey());
  ASSERT_TRUE(pub);
  const std::string data = "package bytes";
  auto read = [](const std::string& file) { return *parse_signature(base64_encode(file)); };

  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    EXPECT_TRUE(verify(*pub, read(key.signature_file(data, prehashed)), data));
    // The right signer with changed data fails only at the signature over the file.
    EXPECT_EQ(verify(*pub, read(key.signature_file(data, prehashed)), data + "x").error(),
              "安装包签名校验失败");
    // The signed comment is checked first: it needs no file.
    EXPECT_EQ(verify(*pub, read(impostor.signature_file(data, prehashed)), data).error(),
              "安装包签名的可信注释校验失败");
    // A key id that does not match is refused before any signature check, and both ids appear in
    // hex.
    EXPECT_EQ(verify(*pub, read(stranger.signature_file(data, prehashed)), data).error(),
              "安装包签名所用的密钥 0102030405060708 与更新公钥 0807060504030201 不符");
    // A trusted comment changed after signing.
    auto sig = read(key.signature_file(data, prehashed));
    // Editing the trusted comment after signing breaks the signature that covers it.
    sig.trusted_comment += " (edited)";
    EXPECT_EQ(verify(*pub, sig, data).error(), "安装包签名的可信注释校验失败");
  }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  testing::SigningKey key(kId);
  std::string good = key.signature_file("x");
  // Rebuilds the good signature file without its line number drop.
  auto lines = [&](int drop) {
    std::string out;
    std::size_t start = 0;
    for (int i = 0; start < good.size(); ++i) {
      auto end = good.find('\n', start) + 1;
      if (i != drop) out += good.substr(start, end - start);
      start = end;
    }
    return out;
  };
  std::string wrong_alg = good;
  // Overwrites the first three characters of the line that starts with R.
  wrong_alg.replace(wrong_alg.find("\nR") + 1, 3, "RXX");
  for (const std::string& bad :
       {std::string("not base64!"), base64_encode("plain text"), base64_encode(lines(0)),
        base64_encode(lines(2)), base64_encode(lines(3)), base64_encode(wrong_alg),
        base64_encode(good).substr(4)}) {
    SCOPED_TRACE(bad);
    auto sig = parse_signature(bad);
    ASSERT_FALSE(sig);
    EXPECT_EQ(sig.error(), "安装包签名格式错误");
  }
  // "AAAA" decodes to only three bytes.
  EXPECT_FALSE(parse_public_key("AAAA"));
  EXPECT_FALSE(parse_public_key(key.pubkey().substr(0, 40)));
  // A signature passed where a key is expected is refused with the key's own message.
  EXPECT_EQ(parse_public_key(key.signature("x", "1.2.0")).error(), "更新公钥无效");
}

TEST(Minisign, Base64RoundTripsAndRejectsStrayCharacters) {
  // Lengths 0 to 4 cover each amount of padding.
  for (std::string_view s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), std::string(s));
  }
  // Four bytes take eight characters, two of them padding.
  EXPECT_EQ(base64_encode("abcd"), "YWJjZA==");
  // Each is refused: a length that is not a multiple of four, padding in the middle, a space, data
  // after padding, and input that is all or mostly padding.
  for (std::string_view bad : {"YWJjZA=", "YW=jZA==", "YWJj ZA==", "YWJjZA=a", "====", "Y==="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace tolvik::updater
