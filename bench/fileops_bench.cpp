// Copies as the explorer makes them, each against the system's cp on the same
// disk: one 1 GiB file (with a sync after each copy, so that both are
// measured until the data is on the disk), and a tree of 10,000 small files
// in ten folders whose description files give every file an entry.
//
// Beside them, the two cases that pay for flushes, each against its
// system yardstick in the same run: a move of 1,000 files of 4 KiB from a
// tmpfs ($QIV_BENCH_SHM, default /dev/shm) to the disk, against mv and
// `sync -f` of the target; and a copy of 1,000 files of 4 KiB onto their
// existing copies, against `cp` and `sync -f` of the target.
//
// The folders are made under $QIV_BENCH_DIR (default /tmp) and removed at
// exit.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qiv/common/fileops.h"

namespace {

namespace fs = std::filesystem;

std::string BenchRoot(const char *variable = "QIV_BENCH_DIR", const char *fallback = "/tmp")
{
  const char *dir = std::getenv(variable);
  std::string base = dir && dir[0] == '/' ? dir : fallback;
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

// A folder of 1,000 files of 4 KiB made anew in from before each run, and
// the folder to that receives them.
class SmallFiles {
public:
  static constexpr int COUNT = 1000;

  SmallFiles(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  ~SmallFiles()
  {
    fs::remove_all(from_);
    fs::remove_all(to_);
  }
  bool Ok() const { return !from_.empty() && !to_.empty(); }
  const std::string &From() const { return from_; }
  const std::string &To() const { return to_; }
  std::string Folder() const { return from_ + "/album"; }
  // Makes the album in from (and empties to unless keep).
  void Make(bool keep) const
  {
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    if (!keep) {
      fs::remove_all(to_);
      fs::create_directories(to_);
    }
    const std::string block(4096, 'p');
    for (int i = 0; i < COUNT; ++i)
      std::ofstream(Folder() + "/IMG_" + std::to_string(i) + ".JPG", std::ios::binary) << block;
  }

private:
  std::string from_, to_;
};

void RunSmall(benchmark::State &state, const SmallFiles &files, bool keep, const std::function<int()> &operation)
{
  if (!files.Ok()) {
    state.SkipWithError("no folders");
    return;
  }
  int errors = 0;
  for (auto _ : state) {
    state.PauseTiming();
    files.Make(keep);
    Sync();
    state.ResumeTiming();
    errors += operation();
  }
  Report(state, errors);
  state.SetItemsProcessed(state.iterations() * SmallFiles::COUNT);
}

int Shell(const std::string &command)
{
  return std::system(command.c_str()) != 0;
}

qiv::terrorcallback CountErrors(int &errors)
{
  return [&errors](const std::string &, int, void *) {
    ++errors;
    return true;
  };
}

// From a tmpfs to the disk.
SmallFiles MovedFiles()
{
  return SmallFiles(BenchRoot("QIV_BENCH_SHM", "/dev/shm"), BenchRoot());
}

void BM_MoveSmallFilesToAnotherVolume(benchmark::State &state)
{
  SmallFiles files = MovedFiles();
  RunSmall(state, files, false, [&] {
    int errors = 0;
    qiv::ResourceMove(files.Folder(), files.To(), nullptr, CountErrors(errors), nullptr, nullptr);
    return errors;
  });
}
BENCHMARK(BM_MoveSmallFilesToAnotherVolume)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_MvSmallFilesToAnotherVolumeAndSync(benchmark::State &state)
{
  SmallFiles files = MovedFiles();
  RunSmall(state, files, false,
           [&] { return Shell("mv '" + files.Folder() + "' '" + files.To() + "' && sync -f '" + files.To() + "'"); });
}
BENCHMARK(BM_MvSmallFilesToAnotherVolumeAndSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// On one disk, onto the copies a first copy made.
SmallFiles OverwrittenFiles()
{
  const std::string root = BenchRoot();
  return SmallFiles(root, root.empty() ? root : root + "-target");
}

void BM_CopySmallFilesOntoExistingOnes(benchmark::State &state)
{
  SmallFiles files = OverwrittenFiles();
  if (files.Ok()) {
    files.Make(false);
    qiv::ResourceCopy(files.Folder(), files.To(), nullptr, nullptr, nullptr, nullptr, true);
  }
  RunSmall(state, files, true, [&] {
    int errors = 0;
    qiv::ResourceCopy(files.Folder(), files.To(), nullptr, CountErrors(errors), nullptr, nullptr, true);
    return errors;
  });
}
BENCHMARK(BM_CopySmallFilesOntoExistingOnes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CpSmallFilesOntoExistingOnesAndSync(benchmark::State &state)
{
  SmallFiles files = OverwrittenFiles();
  if (files.Ok()) {
    files.Make(false);
    Shell("cp -r '" + files.Folder() + "' '" + files.To() + "'");
  }
  RunSmall(state, files, true, [&] {
    return Shell("cp -r '" + files.Folder() + "' '" + files.To() + "' && sync -f '" + files.To() + "'");
  });
}
BENCHMARK(BM_CpSmallFilesOntoExistingOnesAndSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
