// The column handler, driven by the shell host, against the identification
// chain it calls, over the files of one folder.
//
//   shellcolumns_bench [google-benchmark flags] [FOLDER]
//
//   Chain        extract_getinfo with the handler's options (6, access time
//                kept) for every file of the folder
//   Columns/N    the host's listing of the folder's nine columns (every
//                value of every file asked for) on N threads, the handler
//                loaded from its library as the shell loads it
// Both start from nothing on each pass: the chain from a loaded database,
// the handler from a newly created object. Without a folder the files are
// identify_bench's generated corpus of about 4000 files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/benchcorpus.h"
#include "qiv/common/extract.h"
#include "qiv/qivaddons/shellhost.h"

namespace {

std::string g_folder;
std::vector<std::string> g_paths;

void BM_Chain(benchmark::State &state)
{
  const std::string db = (fs::canonical("/proc/self/exe").parent_path() / "magic.db").string();
  qiv::extract_init(db);
  for (auto _ : state)
    for (const std::string &path : g_paths) {
      qiv::tmetadata md;
      qiv::tfileinfo fi;
      benchmark::DoNotOptimize(qiv::extract_getinfo(path, qiv::EXTRACT_OPTION_ALL_FAST, true, md, fi));
    }
  qiv::extract_done();
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(g_paths.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void BM_Columns(benchmark::State &state)
{
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    qiv::shellhost::TShellHost host;
    qiv::shellhost::TColumnTable table;
    std::string message;
    if (!qiv::shellhost::ListColumns(host, g_folder, threads, table, message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    benchmark::DoNotOptimize(table.rows.data());
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(g_paths.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Columns)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fputs("usage: shellcolumns_bench [benchmark flags] [FOLDER]\n", stderr);
    return 2;
  }
  const Corpus corpus(argc == 2 ? argv[1] : "");
  g_folder = fs::canonical(argc == 2 ? argv[1] : corpus.Folder()).string();
  for (const fs::directory_entry &e : fs::directory_iterator(g_folder))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      g_paths.push_back(e.path().string());
  // The handler is registered in a registry of this run only.
  const fs::path registry = fs::temp_directory_path() / ("qivbench-registry-" + std::to_string(std::random_device{}()));
  ::setenv("QIV_REGISTRY", registry.c_str(), 1);
  std::string message;
  if (qiv::shellhost::TShellHost().Register(QIVFIELDS_LIBRARY, true, message) != qiv::platform::S_OK) {
    std::fprintf(stderr, "cannot register %s: %s\n", QIVFIELDS_LIBRARY, message.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove(registry);
  fs::remove(registry.string() + ".lock");
  return 0;
}
