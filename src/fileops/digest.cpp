#include "fileops/digest.hpp"

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>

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

ChunkBuffers::ChunkBuffers(std::size_t chunk_size) : chunk_size_(chunk_size) {
  for (auto& d : data_) d = std::make_unique_for_overwrite<std::byte[]>(chunk_size);
}

namespace {

using ReadResult = std::expected<std::size_t, platform::IoError>;
using Digested = std::expected<bool, platform::IoError>;
using Stop = std::function<bool()>;

bool stopped(const Stop& stop) { return stop && stop(); }

void fold(Hasher* hasher, std::span<std::byte> chunk, std::size_t size) {
  if (hasher) hasher->update(chunk.first(size));
}

Digested read_in_turn(platform::InputFile& file, Hasher* hasher, std::span<std::byte> buffer,
                      const Stop& stop) {
  while (true) {
    if (stopped(stop)) return false;
    auto n = file.read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return true;
    fold(hasher, buffer, *n);
  }
}

// Reads the rest of `file` one chunk ahead of the hashing: the reader fills one buffer while
// the other is hashed. It stops after the end of the file or an error, which the hashing side
// takes in order, so the thread has finished its work when the hashing side stops. Told to
// stop, the hashing side lets the reader go at its next chunk.
Digested read_ahead(platform::InputFile& file, Hasher* hasher, ChunkBuffers& buffers,
                    std::size_t first, const Stop& stop) {
  std::counting_semaphore<2> free_slots(0);  // buffer 0 still holds the first chunk
  std::counting_semaphore<2> filled(0);
  ReadResult results[2] = {ReadResult(0), ReadResult(0)};
  std::atomic<bool> quit = false;
  std::optional<std::thread> reader;
  try {
    reader.emplace([&] {
      for (std::size_t k = 1;; ++k) {
        if (k > 1) free_slots.acquire();
        if (quit.load()) return;
        results[k % 2] = file.read(buffers[k]);
        const bool last = !results[k % 2] || *results[k % 2] == 0;
        filled.release();
        if (last) return;
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: read in turn instead.
    fold(hasher, buffers[0], first);
    return read_in_turn(file, hasher, buffers[0], stop);
  }
  fold(hasher, buffers[0], first);
  free_slots.release();
  Digested out = true;
  for (std::size_t k = 1;; ++k) {
    filled.acquire();
    const ReadResult& n = results[k % 2];
    if (!n) {
      out = std::unexpected(n.error());
      break;
    }
    if (*n == 0) break;
    if (stopped(stop)) {
      // The reader waits for a free buffer, or will once its read is done.
      quit.store(true);
      free_slots.release();
      out = false;
      break;
    }
    fold(hasher, buffers[k], *n);
    free_slots.release();
  }
  reader->join();
  return out;
}

}  // namespace

Digested digest_file(const std::string& path, Hasher* hasher, ChunkBuffers& buffers,
                     const Stop& stop) {
  auto file = platform::InputFile::open(path);
  if (!file) return std::unexpected(file.error());
  auto first = file->read(buffers[0]);
  if (!first) return std::unexpected(first.error());
  if (*first == 0) return true;
  // Most files fit in one chunk; only a longer one is worth a reader thread.
  if (*first < buffers[0].size()) {
    fold(hasher, buffers[0], *first);
    return read_in_turn(*file, hasher, buffers[0], stop);
  }
  return read_ahead(*file, hasher, buffers, *first, stop);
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
