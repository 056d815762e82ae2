// Kernel: our MD5 beside libcrypto's on the same 1 MiB pieces.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <vector>

#include "fileops/md5.hpp"

namespace {

// The 1 MiB piece is built once, on first call, and both benchmarks share it, so they hash
// identical bytes; byte k is the low eight bits of k*131+7, so byte 2 is 269 mod 256 = 13.
const std::vector<std::byte>& piece() {
  static const std::vector<std::byte> data = [] {
    std::vector<std::byte> d(1 << 20);
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::byte>(k * 131 + 7);
    return d;
  }();
  return data;
}

void BM_Md5Ours(benchmark::State& state) {
  tolvik::fileops::Md5 md5;
  // One Md5 stream takes in every iteration's piece, and finish runs once after the loop, so the
  // reported bytes count only update calls.
  for (auto _ : state) md5.update(piece());
  benchmark::DoNotOptimize(md5.finish());
  // Bytes processed is iterations times 1 MiB, the same measure as the libcrypto run, so the two
  // rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * piece().size()));
}
BENCHMARK(BM_Md5Ours);

void BM_Md5Libcrypto(benchmark::State& state) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  for (auto _ : state) EVP_DigestUpdate(ctx, piece().data(), piece().size());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out, &n);
  benchmark::DoNotOptimize(out);
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * piece().size()));
}
BENCHMARK(BM_Md5Libcrypto);

}  // namespace

BENCHMARK_MAIN();
