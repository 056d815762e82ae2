// Digests: our MD5 against RFC 1321's suite and libcrypto, and files read in chunks.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "fileops/digest.hpp"
#include "support/temp_dir.hpp"

namespace tolvik::fileops {
namespace {

// Views a string's characters as bytes for the hasher, without copying them.
std::span<const std::byte> bytes(std::string_view s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

// Hashes a whole message in a single update and returns the hex digest.
std::string hex_of(Algorithm algorithm, std::string_view message) {
  Hasher h(algorithm);
  h.update(bytes(message));
  return h.finish_hex();
}

// Computes a reference digest with libcrypto's one-shot EVP_Digest and passes it through the same
// to_hex, so only the digest bytes differ between the two sides.
std::string openssl_hex(const EVP_MD* md, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(message.data(), message.size(), out, &size, md, nullptr);
  return to_hex(std::span<const std::uint8_t>(out, size));
}

struct Case {
  const char* message;
  const char* digest;
};

TEST(Md5, MatchesTheRfc1321TestSuite) {
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(hex_of(Algorithm::Md5, c.message), c.digest);
  }
}

// Every length around the padding boundaries, fed whole and in uneven chunks.
TEST(Md5, AgreesWithLibcryptoAtEveryLengthAndSplit) {
  // A fixed seed gives the same random 300-byte message on every run, so a failing length can be
  // reproduced.
  std::mt19937 rng(7);
  std::string data(300, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  // Lengths 0 to 300 pass every point where MD5's 64-byte block and its 8-byte length field force
  // an extra padding block.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    std::string_view m(data.data(), n);
    const std::string expected = openssl_hex(EVP_md5(), m);
    ASSERT_EQ(hex_of(Algorithm::Md5, m), expected) << n;
    Hasher h(Algorithm::Md5);
    // Chunk sizes cycle as step % 71 + 13, giving 1, 14, 27, 40, 53, 66, 79, 21, 34 and so on, so
    // chunks straddle block edges at many offsets. substr clips the last chunk to the end of the
    // message.
    for (std::size_t at = 0, step = 1; at < n; at += step, step = step % 71 + 13) {
      h.update(bytes(m.substr(at, step)));
    }
    ASSERT_EQ(h.finish_hex(), expected) << n;
  }
}

TEST(Sha, KnownDigestsAndRestartAfterFinish) {
  Hasher sha1(Algorithm::Sha1);
  Hasher sha256(Algorithm::Sha256);
  // The second round hashes into the same objects after finish_hex. It must give the same digest,
  // so finishing has to leave each hasher ready for a fresh message.
  for (int round = 0; round < 2; ++round) {
    sha1.update(bytes("abc"));
    EXPECT_EQ(sha1.finish_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    sha256.update(bytes("abc"));
    EXPECT_EQ(sha256.finish_hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  EXPECT_EQ(hex_of(Algorithm::Sha256, ""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_of(Algorithm::Sha1, ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Algorithm, OnlyTheExactLowerCaseNames) {
  EXPECT_EQ(algorithm_named("md5"), Algorithm::Md5);
  EXPECT_EQ(algorithm_named("sha1"), Algorithm::Sha1);
  EXPECT_EQ(algorithm_named("sha256"), Algorithm::Sha256);
  // Upper-case, mixed-case, hyphenated, unsupported and empty names all give no algorithm.
  for (const char* name : {"SHA256", "Md5", "sha-256", "sha512", ""}) {
    EXPECT_FALSE(algorithm_named(name).has_value()) << name;
  }
}

// Sizes around the chunk size: within one chunk, exactly one or two, and several with a rest
// (those go through the read-ahead thread).
TEST(DigestFile, SameDigestWhateverThePieces) {
  testing::TempDir dir;
  std::mt19937 rng(3);
  // One set of 4096-byte buffers is reused for every size and algorithm, so nothing from one read
  // may leak into the next.
  ChunkBuffers buffers(4096);
  const struct {
    Algorithm algorithm;
    const EVP_MD* md;
  } algorithms[] = {{Algorithm::Md5, EVP_md5()},
                    {Algorithm::Sha1, EVP_sha1()},
                    {Algorithm::Sha256, EVP_sha256()}};
  // 0 and 100 fit in one chunk; 4095 to 4097 and 8192 sit on either side of one and two chunks; 5
  // * 4096 + 17 takes five full chunks and a 17-byte rest.
  for (std::size_t size : {0, 100, 4095, 4096, 4097, 8192, 5 * 4096 + 17}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(rng());
    // Each size rewrites the same file name, so every digest covers only the current content.
    auto path = dir.write("data.bin", content);
    for (const auto& a : algorithms) {
      Hasher h(a.algorithm);
      ASSERT_TRUE(digest_file(path.string(), &h, buffers).has_value());
      EXPECT_EQ(h.finish_hex(), openssl_hex(a.md, content));
    }
  }
}

TEST(DigestFile, ReportsTheSystemErrorForMissingFilesAndFolders) {
  testing::TempDir dir;
  ChunkBuffers buffers(64);
  // Opening the file fails before any hashing, so the null hasher is never used.
  auto missing = digest_file((dir / "none").string(), nullptr, buffers);
  ASSERT_FALSE(missing.has_value());
  // The error text is the system message followed by the errno as "(os error N)".
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  // Reading a folder fails with EISDIR.
  auto folder = digest_file(dir.str(), nullptr, buffers);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tolvik::fileops

namespace tolvik::fileops {
namespace {

TEST(DigestFile, StopsBetweenChunksWhenAsked) {
  testing::TempDir dir;
  auto path = dir.write("big.bin", std::string(64 * 1024, 'x'));
  // A 64 KiB file is sixteen 4096-byte chunks, or a single chunk when the chunk size is 1 MiB.
  for (std::size_t chunk : {4096, 1 << 20}) {  // read ahead on a second thread, and in turn
    SCOPED_TRACE(chunk);
    ChunkBuffers buffers(chunk);
    int asked = 0;
    // The callback asks to stop from its third call on. The value is true when the whole file was
    // read and false when reading stopped early.
    auto read = digest_file(path.string(), nullptr, buffers, [&] { return ++asked > 2; });
    ASSERT_TRUE(read.has_value());
    // With sixteen chunks the stop request is reached and honoured. The single 1 MiB chunk still
    // completes, so that read reports true.
    EXPECT_EQ(*read, chunk == 4096 ? false : true);
    // A callback that never asks to stop reads to the end with the same buffers, which shows that
    // a stopped read leaves them reusable.
    auto whole = digest_file(path.string(), nullptr, buffers, [] { return false; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(*whole);
  }
}

}  // namespace
}  // namespace tolvik::fileops
