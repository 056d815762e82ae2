// The bare cost of the no-replace rename: 10,000 files in one folder, each moved to another
// name and back (20,000 renames per iteration).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace {

void NoReplaceRenames(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tolvik-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  std::vector<std::string> a, b;
  for (int i = 0; i < 10000; ++i) {
    a.push_back(tmpl + "/f" + std::to_string(i) + ".txt");
    b.push_back(tmpl + "/g" + std::to_string(i) + ".txt");
    ::close(::open(a.back().c_str(), O_CREAT | O_WRONLY, 0644));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < a.size(); ++i)
      benchmark::DoNotOptimize(tolvik::platform::rename_noreplace(a[i], b[i]));
    for (std::size_t i = 0; i < a.size(); ++i)
      benchmark::DoNotOptimize(tolvik::platform::rename_noreplace(b[i], a[i]));
  }
  std::filesystem::remove_all(tmpl);
}
BENCHMARK(NoReplaceRenames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
