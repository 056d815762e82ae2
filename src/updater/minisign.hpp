// minisign signatures: the public-key and signature files as text, and their verification
// (Ed25519 over the file, or over its BLAKE2b-512 hash, which can be taken piece by piece; a
// second signature covers the trusted comment). Failures are Chinese texts for the user.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvik::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Reads a public key given as the base64 text of a minisign public-key file.
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view base64);

// Reads a signature given as the base64 text of a minisign signature file.
[[nodiscard]] std::expected<Signature, std::string> parse_signature(std::string_view base64);

// Succeeds when `sig` names `key`'s id and its trusted comment was signed by `key`: all that
// can be checked before the file itself is at hand.
[[nodiscard]] std::expected<void, std::string> verify_comment(const PublicKey& key,
                                                              const Signature& sig);

// The value of the trusted comment's field `name` ("version" for "…\tversion:1.2.0\t…"): the
// comment is tab-separated "name:value" fields, as minisign writes "timestamp:" and "file:".
// nullopt when no field has that name.
[[nodiscard]] std::optional<std::string_view> trusted_field(const Signature& sig,
                                                            std::string_view name);

// A prehashed signature checked against a file given piece by piece, so no file is ever held
// whole: `update` with each piece in order, then `finish`.
class StreamVerifier {
 public:
  // Checks what verify_comment checks; a legacy signature (over the whole file, not its hash)
  // cannot be checked in pieces and is refused.
  [[nodiscard]] static std::expected<StreamVerifier, std::string> start(const PublicKey& key,
                                                                        const Signature& sig);
  StreamVerifier(StreamVerifier&&) noexcept;
  StreamVerifier& operator=(StreamVerifier&&) noexcept;
  ~StreamVerifier();

  void update(std::string_view piece);
  // Succeeds when the pieces given were the signed file; the verifier is spent afterwards.
  [[nodiscard]] std::expected<void, std::string> finish();

 private:
  struct Hash;
  StreamVerifier(const PublicKey& key, const Signature& sig, std::unique_ptr<Hash> hash);
  PublicKey key_;
  std::array<std::uint8_t, 64> signature_{};
  std::unique_ptr<Hash> hash_;
};

// Succeeds when `sig` was made by `key` over `data` and over its trusted comment.
[[nodiscard]] std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig,
                                                      std::string_view data);

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
[[nodiscard]] std::string key_id_text(const KeyId& id);

// Strict base64 (standard alphabet, padded); nullopt on anything else.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace tolvik::updater
