#include "fileops/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/input_file.hpp"

namespace tolvik::fileops {

std::optional<Algorithm> algorithm_named(std::string_view name) {
  if (name == "md5") return Algorithm::Md5;
  if (name == "sha1") return Algorithm::Sha1;
  if (name == "sha256") return Algorithm::Sha256;
  return std::nullopt;
}

struct Hasher::EvpContext {
  EVP_MD_CTX* ctx = nullptr;
  const EVP_MD* md = nullptr;
  ~EvpContext() { EVP_MD_CTX_free(ctx); }
  void start() {
    // Init fails only when the library cannot allocate; nothing sensible remains then.
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) std::abort();
  }
};

Hasher::Hasher(Algorithm algorithm) : algorithm_(algorithm) {
  if (algorithm == Algorithm::Md5) return;
  evp_ = std::make_unique<EvpContext>();
  evp_->ctx = EVP_MD_CTX_new();
  if (!evp_->ctx) std::abort();
  evp_->md = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
  evp_->start();
}

Hasher::~Hasher() = default;

void Hasher::update(std::span<const std::byte> data) {
  if (algorithm_ == Algorithm::Md5) {
    md5_.update(data);
  } else {
    EVP_DigestUpdate(evp_->ctx, data.data(), data.size());
  }
}

std::string Hasher::finish_hex() {
  if (algorithm_ == Algorithm::Md5) return to_hex(md5_.finish());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(evp_->ctx, out, &size);
  evp_->start();
  return to_hex(std::span<const std::uint8_t>(out, size));
}

std::expected<void, platform::IoError> digest_file(const std::string& path, Hasher* hasher,
                                                   std::span<std::byte> buffer) {
  auto file = platform::InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  while (true) {
    auto n = file->read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (hasher) hasher->update(buffer.first(*n));
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    out[2 * k] = kDigits[bytes[k] >> 4];
    out[2 * k + 1] = kDigits[bytes[k] & 0xF];
  }
  return out;
}

}  // namespace tolvik::fileops
