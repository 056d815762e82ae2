// minisign key pairs and signatures made with libcrypto, for the updater's tests: the public key
// and signatures come out in the forms the feed and the build carry them (base64 of the files).
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "updater/minisign.hpp"

namespace tolvik::testing {

class SigningKey {
 public:
  explicit SigningKey(updater::KeyId id) : id_(id) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) std::abort();
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  [[nodiscard]] const updater::KeyId& id() const { return id_; }

  // The public-key file's text as minisign writes it.
  [[nodiscard]] std::string public_file() const {
    std::array<unsigned char, 32> pub{};
    std::size_t n = pub.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &n) != 1) std::abort();
    std::string raw = "Ed" + bytes(id_) + std::string(reinterpret_cast<char*>(pub.data()), n);
    return "untrusted comment: minisign public key " + updater::key_id_text(id_) + "\n" +
           updater::base64_encode(raw) + "\n";
  }
  // The build's "pubkey" setting.
  [[nodiscard]] std::string pubkey() const { return updater::base64_encode(public_file()); }

  // A release's trusted comment: minisign's own fields and the release's version.
  static std::string release_comment(std::string_view version) {
    return "timestamp:1\tfile:pkg\tversion:" + std::string(version);
  }

  // The BLAKE2b-512 hash that a prehashed signature covers, of `data` repeated `times` times.
  static std::string prehash(std::string_view data, std::size_t times = 1) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1;
    for (std::size_t i = 0; ok && i < times; ++i) {
      ok = EVP_DigestUpdate(ctx, data.data(), data.size()) == 1;
    }
    if (!ok || EVP_DigestFinal_ex(ctx, out, &len) != 1) std::abort();
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), len);
  }

  // The signature file's text over `data`, prehashed ("ED") or legacy ("Ed").
  [[nodiscard]] std::string signature_file(std::string_view data, bool prehashed = true,
                                           std::string_view trusted = "timestamp:1\tfile:pkg",
                                           const updater::KeyId* claimed_id = nullptr) const {
    return file_over(prehashed ? prehash(data) : std::string(data), prehashed, trusted, claimed_id);
  }
  // A prehashed signature file over the file whose hash is `hash`.
  [[nodiscard]] std::string signature_file_of_hash(std::string_view hash,
                                                   std::string_view trusted) const {
    return file_over(hash, true, trusted, nullptr);
  }
  // The feed's "signature" value for release `version`.
  [[nodiscard]] std::string signature(std::string_view data, std::string_view version,
                                      bool prehashed = true) const {
    return updater::base64_encode(signature_file(data, prehashed, release_comment(version)));
  }

 private:
  [[nodiscard]] std::string file_over(std::string_view message, bool prehashed,
                                      std::string_view trusted,
                                      const updater::KeyId* claimed_id) const {
    std::string sig = sign(message);
    std::string raw = (prehashed ? "ED" : "Ed") + bytes(claimed_id ? *claimed_id : id_) + sig;
    std::string global = sign(sig + std::string(trusted));
    return "untrusted comment: signature from tolvik tests\n" + updater::base64_encode(raw) +
           "\ntrusted comment: " + std::string(trusted) + "\n" + updater::base64_encode(global) +
           "\n";
  }

  struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  };

  static std::string bytes(const updater::KeyId& id) {
    return std::string(reinterpret_cast<const char*>(id.data()), id.size());
  }

  [[nodiscard]] std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    std::size_t n = sizeof out;
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx, out, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      std::abort();
    }
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), n);
  }

  updater::KeyId id_;
  std::unique_ptr<EVP_PKEY, Deleter> key_;
};

}  // namespace tolvik::testing
