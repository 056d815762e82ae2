/*
 * Parses minisign key and signature files, each given as base64 of the whole file whose lines hold
 * further base64, and verifies them with OpenSSL's Ed25519. verify_comment checks the key id and
 * the global signature over the trusted comment first. The package is then checked in one call by
 * verify, or through StreamVerifier, which feeds BLAKE2b-512 piece by piece and checks the 64-byte
 * digest in finish.
 */
#include "updater/minisign.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace tolvik::updater {

namespace {

// Only this prefix is checked on a first line, so any untrusted text may follow it.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The file's lines without their line ends; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives {"a", "b"} and empty text gives no lines; the '\r' before a line end is
  // dropped, so files with either line end parse alike.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, const std::array<std::uint8_t, 64>& sig,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 takes the whole message in a single EVP_DigestVerify call,
  // which is why long files are hashed first and not streamed into this.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

constexpr std::string_view kHashFailed = "无法计算安装包的 BLAKE2b 摘要";
constexpr std::string_view kBadSignature = "安装包签名校验失败";

}  // namespace

// BLAKE2b-512 taken piece by piece; a failure of the library is kept for finish().
struct StreamVerifier::Hash {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx{EVP_MD_CTX_new()};
  // ok is false when the context could not be made or could not be set up; update then does
  // nothing and finish reports the hash failure.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) == 1;
};

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      std::uint32_t v = 0;
      // '=' is accepted only at positions 2 and 3 of the last group, and any letter after one
      // fails; "TWE=" packs T, W, E and zero, and one pad drops the last byte, leaving "Ma".
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
      } else {
        auto pos = kAlphabet.find(c);
        if (pos == std::string_view::npos || pad > 0) return std::nullopt;
        v = static_cast<std::uint32_t>(pos);
      }
      group = (group << 6) | v;
    }
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // n is 1 to 3; a final group of n bytes writes n+1 characters and pads the rest, so "M"
    // becomes "TQ==".
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out.push_back(j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3f] : '=');
    }
  }
  return out;
}

std::string key_id_text(const KeyId& id) {
  // minisign shows the id as a little-endian 64-bit number.
  std::string out;
  // Bytes in reverse order: an id of bytes 01 02 … 08 shows as "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64) {
  auto fail = [] { return std::unexpected(std::string("更新公钥无效")); };
  auto file = base64_decode(base64);
  if (!file) return fail();
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail();
  auto raw = base64_decode(lines[1]);
  // 42 bytes: the two letters "Ed", the 8-byte key id at offset 2, and the 32-byte key at offset
  // 10.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return fail();
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64) {
  auto fail = [] { return std::unexpected(std::string("安装包签名格式错误")); };
  auto file = base64_decode(base64);
  if (!file) return fail();
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail();
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 = 2 algorithm letters + 8-byte key id + 64-byte signature; the global signature line
  // decodes to exactly 64 bytes.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail();
  Signature sig;
  // "ED" marks a signature over the file's BLAKE2b-512 hash and "Ed" one over the file itself;
  // anything else fails.
  if (raw->starts_with("ED")) {
    sig.prehashed = true;
  } else if (!raw->starts_with("Ed")) {
    return fail();
  }
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

std::expected<void, std::string> verify_comment(const PublicKey& key, const Signature& sig) {
  if (sig.key_id != key.key_id) {
    return std::unexpected(fmt::format("安装包签名所用的密钥 {} 与更新公钥 {} 不符",
                                       key_id_text(sig.key_id), key_id_text(key.key_id)));
  }
  // The global signature covers the 64 signature bytes followed directly by the trusted comment
  // text, with no separator.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (!ed25519_verify(key, sig.global_signature, global)) {
    return std::unexpected(std::string("安装包签名的可信注释校验失败"));
  }
  return {};
}

std::optional<std::string_view> trusted_field(const Signature& sig, std::string_view name) {
  std::string_view rest = sig.trusted_comment;
  while (true) {
    auto tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    // A field matches only when the name is followed by ':', so "versions:2" is not "version"; the
    // first match wins, and "version:" yields an empty value.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

std::expected<StreamVerifier, std::string> StreamVerifier::start(const PublicKey& key,
                                                                 const Signature& sig) {
  // The comment is checked before the prehash rule, so a wrong key is reported as such even for a
  // legacy signature.
  if (auto c = verify_comment(key, sig); !c) return std::unexpected(c.error());
  if (!sig.prehashed) {
    return std::unexpected(std::string("安装包签名须为预哈希签名 (minisign -S 不加 -l)"));
  }
  return StreamVerifier(key, sig, std::make_unique<Hash>());
}

StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& sig,
                               std::unique_ptr<Hash> hash)
    : key_(key), signature_(sig.signature), hash_(std::move(hash)) {}
StreamVerifier::StreamVerifier(StreamVerifier&&) noexcept = default;
StreamVerifier& StreamVerifier::operator=(StreamVerifier&&) noexcept = default;
StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(std::string_view piece) {
  if (hash_ && hash_->ok) {
    hash_->ok = EVP_DigestUpdate(hash_->ctx.get(), piece.data(), piece.size()) == 1;
  }
}

std::expected<void, std::string> StreamVerifier::finish() {
  // Moving hash_ out spends the verifier: a second finish finds no hash and fails as a hash
  // failure.
  auto hash = std::move(hash_);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The digest must be 64 bytes, the BLAKE2b-512 size that an "ED" signature covers.
  if (!hash || !hash->ok || EVP_DigestFinal_ex(hash->ctx.get(), out, &n) != 1 || n != 64) {
    return std::unexpected(std::string(kHashFailed));
  }
  if (!ed25519_verify(key_, signature_, std::string_view(reinterpret_cast<const char*>(out), n))) {
    return std::unexpected(std::string(kBadSignature));
  }
  return {};
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig,
                                        std::string_view data) {
  // A prehashed signature goes through StreamVerifier, whose start runs verify_comment itself; a
  // legacy one checks the comment here and then the whole data at once.
  if (sig.prehashed) {
    auto verifier = StreamVerifier::start(key, sig);
    if (!verifier) return std::unexpected(verifier.error());
    verifier->update(data);
    return verifier->finish();
  }
  if (auto c = verify_comment(key, sig); !c) return c;
  if (!ed25519_verify(key, sig.signature, data)) {
    return std::unexpected(std::string(kBadSignature));
  }
  return {};
}

}  // namespace tolvik::updater
