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
//
// Unless the flags say otherwise, each measure is repeated six times in a
// random order, so that the chain and the handler see the same load of the
// machine, and the end prints each measure's best and median pass with its
// ratio to the chain's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

// The console's report, keeping the time of every pass of every measure.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  TRatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        passes_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const
  {
    const auto chain = passes_.find("BM_Chain/real_time");
    if (chain == passes_.end())
      return;
    const double best = Best(chain->second), median = Median(chain->second);
    std::printf("\n%-24s %10s %10s %8s %8s\n", "pass (ms)", "best", "median", "/chain", "/chain");
    for (const auto &[name, times] : passes_)
      std::printf("%-24s %10.1f %10.1f %8.2f %8.2f\n", name.c_str(), Best(times), Median(times),
                  Best(times) / best, Median(times) / median);
  }

private:
  static double Best(const std::vector<double> &times) { return *std::min_element(times.begin(), times.end()); }
  static double Median(std::vector<double> times)
  {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  std::map<std::string, std::vector<double>> passes_;
};

BENCHMARK(BM_Chain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Columns)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
  // Repeated and interleaved unless the caller chose otherwise.
  std::vector<char *> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=6", interleaving[] = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "--benchmark_repetitions"); })) {
    args.insert(args.begin() + 1, repetitions);
    args.insert(args.begin() + 2, interleaving);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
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
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  fs::remove(registry);
  fs::remove(registry.string() + ".lock");
  return 0;
}
