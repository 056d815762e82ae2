// Checksums of files: MD5 (ours), SHA-1 and SHA-256 (libcrypto), read in chunks.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileops/md5.hpp"
#include "platform/error.hpp"

namespace tolvik::fileops {

enum class Algorithm { Md5, Sha1, Sha256 };

// "md5", "sha1" or "sha256", exactly; nullopt for anything else.
[[nodiscard]] std::optional<Algorithm> algorithm_named(std::string_view name);

// One running digest.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  ~Hasher();

  void update(std::span<const std::byte> data);
  // The digest in lower-case hexadecimal; the hasher then starts over.
  [[nodiscard]] std::string finish_hex();

 private:
  Algorithm algorithm_;
  Md5 md5_;
  struct EvpContext;
  std::unique_ptr<EvpContext> evp_;
};

// Two read buffers of one chunk each, kept across the files of a batch.
class ChunkBuffers {
 public:
  explicit ChunkBuffers(std::size_t chunk_size = std::size_t{1} << 20);
  [[nodiscard]] std::span<std::byte> operator[](std::size_t k) {
    return {data_[k % 2].get(), chunk_size_};
  }

 private:
  std::size_t chunk_size_;
  std::unique_ptr<std::byte[]> data_[2];
};

// Reads the whole file at `path` in chunks, folding them into `hasher` (or only reading, when
// it is null). A file longer than one chunk is read one chunk ahead on a second thread, so
// reading and hashing overlap. True when the whole file was read; false when `stop` said to
// stop, which it is asked between chunks. The system's error when it cannot be opened or read.
[[nodiscard]] std::expected<bool, platform::IoError> digest_file(
    const std::string& path, Hasher* hasher, ChunkBuffers& buffers,
    const std::function<bool()>& stop = {});

// Lower-case hexadecimal, two digits per byte.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace tolvik::fileops
