// Copies as the explorer makes them, each against the system's cp on the same
// disk: one 1 GiB file (with a sync after each copy, so that both are
// measured until the data is on the disk), and a tree of 10,000 small files
// in ten folders whose description files give every file an entry.
//
// The folders are made under $QIV_BENCH_DIR (default /tmp) and removed at
// exit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qiv/common/fileops.h"

namespace {

namespace fs = std::filesystem;

std::string BenchRoot()
{
  const char *dir = std::getenv("QIV_BENCH_DIR");
  std::string base = dir && dir[0] == '/' ? dir : "/tmp";
  std::string templ = base + "/qivbenchXXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  return ::mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// A source tree made once and a target folder emptied before each copy.
class CopyFixture {
public:
  explicit CopyFixture(bool large) : root_(BenchRoot())
  {
    fs::create_directories(root_ + "/target");
    if (large)
      MakeLargeFile();
    else
      MakeSmallFiles();
  }
  ~CopyFixture() { fs::remove_all(root_); }
  const std::string &Source() const { return source_; }
  std::string Target() const { return root_ + "/target"; }
  void EmptyTarget() const
  {
    fs::remove_all(Target());
    fs::create_directories(Target());
  }
  bool Ok() const { return !root_.empty(); }

private:
  void MakeLargeFile()
  {
    source_ = root_ + "/large.bin";
    std::ofstream out(source_, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>(i * 31 + i / 4093);
    for (int i = 0; i < 1024; ++i) {
      block[0] = static_cast<char>(i);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  void MakeSmallFiles()
  {
    source_ = root_ + "/tree";
    for (int folder = 0; folder < 10; ++folder) {
      std::string dir = source_ + "/folder" + std::to_string(folder);
      fs::create_directories(dir);
      std::ofstream desc(dir + "/DESCRIPT.ION", std::ios::binary);
      for (int i = 0; i < 1000; ++i) {
        std::string name = "IMG_" + std::to_string(i) + ".JPG";
        std::ofstream(dir + "/" + name, std::ios::binary) << std::string(200 + i % 700, 'x');
        desc << name << " Holiday picture number " << i << "\r\n";
      }
    }
  }

  std::string root_;
  std::string source_;
};

void Sync() { benchmark::DoNotOptimize(std::system("sync")); }

void Report(benchmark::State &state, int errors)
{
  if (errors != 0)
    state.SkipWithError("the copy reported errors");
}

void RunQiv(benchmark::State &state, CopyFixture &fixture, bool sync)
{
  int errors = 0;
  qiv::terrorcallback error = [&errors](const std::string &, int, void *) {
    ++errors;
    return false;
  };
  for (auto _ : state) {
    state.PauseTiming();
    fixture.EmptyTarget();
    Sync();
    state.ResumeTiming();
    qiv::ResourceCopy(fixture.Source(), fixture.Target(), nullptr, error, nullptr, nullptr, true);
    if (sync)
      Sync();
  }
  Report(state, errors);
}

void RunCp(benchmark::State &state, CopyFixture &fixture, const char *options, bool sync)
{
  std::string command = std::string("cp ") + options + " '" + fixture.Source() + "' '" + fixture.Target() + "'";
  if (sync)
    command += " && sync";
  int errors = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.EmptyTarget();
    Sync();
    state.ResumeTiming();
    errors += std::system(command.c_str()) != 0;
  }
  Report(state, errors);
}

void BM_CopyLargeFile(benchmark::State &state)
{
  CopyFixture fixture(true);
  RunQiv(state, fixture, true);
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
BENCHMARK(BM_CopyLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpLargeFile(benchmark::State &state)
{
  CopyFixture fixture(true);
  RunCp(state, fixture, "", true);
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
BENCHMARK(BM_CpLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopySmallFilesWithEntries(benchmark::State &state)
{
  CopyFixture fixture(false);
  RunQiv(state, fixture, false);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CopySmallFilesWithEntries)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CpSmallFiles(benchmark::State &state)
{
  CopyFixture fixture(false);
  RunCp(state, fixture, "-r", false);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CpSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
