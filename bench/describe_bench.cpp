// The description file of a folder of N entries (names and descriptions of
// typical length, a few with an XMP packet): reading it whole, as every
// lookup of an entry does, and one read-modify-write of an entry, up to the
// 100,000 entries of a large photo folder. peak_rss_MiB is the process's
// largest resident size so far.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "filelib/metadata/qiv.h"

namespace {

double PeakResidentMiB()
{
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A folder holding a description file of count entries, removed at exit.
class BenchFolder {
public:
  explicit BenchFolder(int count)
  {
    char templ[] = "/tmp/qivbenchXXXXXX";
    dir_ = ::mkdtemp(templ);
    std::ofstream out(dir_ + "/DESCRIPT.ION", std::ios::binary);
    const std::string packet(1500, 'p');
    for (int i = 0; i < count; ++i) {
      out << "IMG_" << i << ".JPG Holiday picture number " << i;
      if (i % 10 == 0)
        out << "\x04\x10" << packet;
      out << "\r\n";
    }
  }
  ~BenchFolder() { std::filesystem::remove_all(dir_); }
  const std::string &Path() const { return dir_; }

private:
  std::string dir_;
};

void BM_ReadDescriptionFile(benchmark::State &state)
{
  BenchFolder folder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qiv::TExtDescription desc(folder.Path(), true, true);
    std::string text;
    desc.GetDescription(std::string("IMG_7.JPG"), text);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_ReadDescriptionFile)->Arg(100)->Arg(1000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RewriteDescriptionFile(benchmark::State &state)
{
  BenchFolder folder(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    qiv::TExtDescription desc(folder.Path(), true, false);
    desc.Describe(std::string("IMG_7.JPG"), "round " + std::to_string(++round));
    desc.Done();
    if (desc.status != 0)
      state.SkipWithError("rewrite failed");
  }
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_RewriteDescriptionFile)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
