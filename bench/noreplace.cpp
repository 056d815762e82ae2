// The bare cost of a rename batch's system calls: 10,000 files in one folder, named as
// rename.sh names them ("f00000.txt" ...), each moved to its temporary name and then to its new
// name with no-replace renames, exactly the 20,000 calls execute_rename makes. Iterations
// alternate f -> g and g -> f, each 20,000 renames, as rename.sh's batches do.
//
//   bench_noreplace [FOLDER]   FOLDER: a folder already holding f00000.txt ... f09999.txt, used
//                              and left as it was (rename.sh passes the folder its batches
//                              rename, so both run on the same directory); default: a new one
// A folder's index grows with every rename made in it, so a fresh folder would be faster than
// one a few batches have gone through.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/temp_name.hpp"

namespace {

std::string g_folder;

struct Names {
  std::vector<std::string> from, tmp, to;
};

Names batch(const std::string& dir, char from, char to) {
  Names n;
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%05d.txt", from, i);
    n.from.push_back(dir + "/" + name);
    n.tmp.push_back(dir + "/" +
                    tolvik::platform::aside_name(tolvik::platform::AsidePurpose::Rename, i, name));
    name[0] = to;
    n.to.push_back(dir + "/" + name);
  }
  return n;
}

void BatchRenames(benchmark::State& state) {
  std::string dir = g_folder;
  if (dir.empty()) {
    dir = (std::filesystem::temp_directory_path() / "tolvik-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
  }
  const Names forth = batch(dir, 'f', 'g'), back = batch(dir, 'g', 'f');
  if (g_folder.empty()) {
    for (const auto& p : forth.from) ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  bool even = true;
  for (auto _ : state) {
    const Names& n = even ? forth : back;
    even = !even;
    for (std::size_t i = 0; i < n.from.size(); ++i) {
      if (!tolvik::platform::rename_noreplace(n.from[i], n.tmp[i])) std::abort();
    }
    for (std::size_t i = 0; i < n.from.size(); ++i) {
      if (!tolvik::platform::rename_noreplace(n.tmp[i], n.to[i])) std::abort();
    }
  }
  if (g_folder.empty()) std::filesystem::remove_all(dir);
}
BENCHMARK(BatchRenames)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_folder = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
