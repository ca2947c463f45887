// Writers of one folder in several processes, as the explorer, the editor and
// the shell extensions are side by side:
// - three processes storing 300 description entries each in one folder
//   (entries per second, the longest single write), and the same where the
//   folder cannot be locked, as NFS clients refuse it (also the entries
//   lost);
// - two processes moving files between two folders in opposite directions
//   (moves per second, the longest move, moves that failed, entries left in
//   a folder that does not hold their file);
// - 1,000 renames one by one of a file with its entry (renames per second);
// - an entry write of a folder while a 1 GB file of it is being rewritten
//   (its latency, and whether the rewrite was still running when it ended);
// - 1,000 single-entry writes from one process, on the disk and in memory
//   (/dev/shm), beside 1,000 takings of the folder's lock alone: what the
//   time of one write is made of.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "filelib/filebase.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/qiv.h"
#include "platform/folderlock.h"
#include "qiv/common/fileops.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

class BenchFolder {
public:
  explicit BenchFolder(const std::string &base = "/tmp")
  {
    std::string templ = base + "/qivlockbenchXXXXXX";
    dir_ = ::mkdtemp(templ.data());
  }
  ~BenchFolder() { std::filesystem::remove_all(dir_); }
  const std::string &Path() const { return dir_; }
  std::string operator/(const std::string &name) const { return dir_ + "/" + name; }

private:
  std::string dir_;
};

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

bool WriteEntry(const std::string &file, const std::string &title)
{
  qiv::tdhandle fdh = qiv::qiv_open(file, qiv::FILE_OPEN_FLAGS_WRITE);
  qiv::qiv_settitle(fdh, std::nullopt, title);
  return qiv::qiv_close(fdh) == qiv::FILE_STATUS_OK;
}

// What one child process measured.
struct Report {
  double longest_ms = 0;
  int done = 0;
  int failed = 0;
};

// Adds the reports of several processes to total.
void AddUp(const std::vector<Report> &reports, Report &total)
{
  for (const Report &r : reports) {
    total.longest_ms = std::max(total.longest_ms, r.longest_ms);
    total.done += r.done;
    total.failed += r.failed;
  }
}

// Runs work(0) .. work(count - 1) in child processes started together and
// answers their reports.
std::vector<Report> InProcesses(int count, const std::function<Report(int)> &work)
{
  int go[2];
  if (::pipe(go) != 0)
    return {};
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < count; ++i) {
    int back[2];
    if (::pipe(back) != 0)
      break;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(back[0]);
      char c = 0;
      Report report;
      if (::read(go[0], &c, 1) == 1)
        report = work(i);
      (void)!::write(back[1], &report, sizeof report);
      ::_exit(0);
    }
    ::close(back[1]);
    children.emplace_back(pid, back[0]);
  }
  ::close(go[0]);
  const std::string start(children.size(), 'x');
  (void)!::write(go[1], start.data(), start.size());
  ::close(go[1]);
  std::vector<Report> reports;
  for (auto [pid, fd] : children) {
    Report report;
    if (::read(fd, &report, sizeof report) != sizeof report)
      report.failed = -1;
    ::close(fd);
    ::waitpid(pid, nullptr, 0);
    reports.push_back(report);
  }
  return reports;
}

// Times one call into report.
template <typename Work>
void Timed(Report &report, Work work)
{
  const Clock::time_point start = Clock::now();
  const bool ok = work();
  report.longest_ms = std::max(report.longest_ms, Milliseconds(Clock::now() - start));
  ++(ok ? report.done : report.failed);
}

// The name of writer w's entry i.
std::string EntryName(int w, int i)
{
  return "p" + std::to_string(w) + "-" + std::to_string(i) + ".txt";
}

// WRITERS processes storing ENTRIES description entries each in folder, one
// write each: their reports.
constexpr int WRITERS = 3, ENTRIES = 300;
std::vector<Report> WriteEntriesInProcesses(const BenchFolder &folder)
{
  return InProcesses(WRITERS, [&](int w) {
    Report report;
    for (int i = 0; i < ENTRIES; ++i)
      Timed(report, [&] { return WriteEntry(folder / EntryName(w, i), "Title"); });
    return report;
  });
}

// The three writers, counting the entries the description file does not
// hold at the end (none may be lost).
void RunThreeProcessesWriteEntries(benchmark::State &state)
{
  Report total;
  double seconds = 0;
  int lost = 0;
  for (auto _ : state) {
    BenchFolder folder;
    const Clock::time_point start = Clock::now();
    const std::vector<Report> reports = WriteEntriesInProcesses(folder);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    AddUp(reports, total);
    qiv::TExtDescription desc(folder.Path(), true, true);
    for (int w = 0; w < WRITERS; ++w)
      for (int i = 0; i < ENTRIES; ++i) {
        std::string text;
        desc.GetDescription(EntryName(w, i), text);
        lost += text.empty() ? 1 : 0;
      }
  }
  state.counters["entries_per_s"] = total.done / seconds;
  state.counters["longest_write_ms"] = total.longest_ms;
  state.counters["failed"] = total.failed;
  state.counters["entries_lost"] = lost;
}

void BM_ThreeProcessesWriteEntries(benchmark::State &state)
{
  RunThreeProcessesWriteEntries(state);
}
BENCHMARK(BM_ThreeProcessesWriteEntries)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same writers where a folder cannot be locked, as NFS clients refuse
// it (EBADF for a descriptor not open for writing): the description file
// carries the lock.
void BM_ThreeProcessesWriteEntriesWhereFoldersCannotBeLocked(benchmark::State &state)
{
  qiv::platform::InjectLockRefusalsForTests(0, EBADF, qiv::platform::RefusedDescriptors::NotOpenForWriting);
  RunThreeProcessesWriteEntries(state);
  qiv::platform::InjectLockRefusalsForTests(0, 0);
}
BENCHMARK(BM_ThreeProcessesWriteEntriesWhereFoldersCannotBeLocked)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Each process moves its 20 files (each with an entry) from its folder to
// the other and back, twice; the other does the same the other way round.
void BM_OppositeMoves(benchmark::State &state)
{
  constexpr int FILES = 20, ROUNDS = 2;
  Report total;
  double seconds = 0;
  int misplaced = 0;
  for (auto _ : state) {
    BenchFolder folder;
    const std::string sides[2] = {folder / "A", folder / "B"};
    for (int w = 0; w < 2; ++w) {
      std::filesystem::create_directory(sides[w]);
      for (int i = 0; i < FILES; ++i) {
        const std::string file = sides[w] + "/f" + std::to_string(w) + "-" + std::to_string(i);
        WriteFile(file, "data");
        WriteEntry(file, "Entry");
      }
    }
    const Clock::time_point start = Clock::now();
    const std::vector<Report> reports = InProcesses(2, [&](int w) {
      Report report;
      for (int round = 0; round < 2 * ROUNDS; ++round) {
        const std::string &from = sides[(w + round) % 2], &to = sides[(w + round + 1) % 2];
        for (int i = 0; i < FILES; ++i)
          Timed(report, [&] {
            bool ok = true;
            const std::string name = "/f" + std::to_string(w) + "-" + std::to_string(i);
            qiv::ResourceMove(
                from + name, to + name, [](const std::string &, bool, void *) { return qiv::OVERWRITE_NO; },
                [&](const std::string &, int, void *) { return ok = false; }, nullptr, nullptr);
            return ok;
          });
      }
      return report;
    });
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    AddUp(reports, total);
    for (int w = 0; w < 2; ++w)
      for (int i = 0; i < FILES; ++i) {
        const std::string name = "f" + std::to_string(w) + "-" + std::to_string(i);
        const std::string &home = std::filesystem::exists(sides[0] + "/" + name) ? sides[0] : sides[1];
        qiv::TExtDescription desc(home, true, true);
        std::string text;
        desc.GetDescription(name, text);
        misplaced += text.empty() ? 1 : 0;
      }
  }
  state.counters["moves_per_s"] = total.done / seconds;
  state.counters["longest_move_ms"] = total.longest_ms;
  state.counters["failed"] = total.failed;
  state.counters["entries_misplaced"] = misplaced;
}
BENCHMARK(BM_OppositeMoves)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One file with its entry renamed 1,000 times, one rename after the other,
// with nobody else in the folder: what a rename costs in locks and
// description-file writes.
void BM_ThousandRenames(benchmark::State &state)
{
  constexpr int RENAMES = 1000;
  int done = 0, failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    BenchFolder folder;
    WriteFile(folder / "f0", "data");
    WriteEntry(folder / "f0", "Entry");
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < RENAMES; ++i) {
      const std::string from = folder / ("f" + std::to_string(i)), to = folder / ("f" + std::to_string(i + 1));
      ++(qiv::ResourceRename(from, to) == qiv::ERR_OK ? done : failed);
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["renames_per_s"] = done / seconds;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_ThousandRenames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A child rewrites a 1 GB file of the folder; once it has begun, this
// process writes an entry of another file of the folder, and of the big file
// itself.
void BM_EntryWriteWhileABigFileIsRewritten(benchmark::State &state)
{
  constexpr std::int64_t SIZE = std::int64_t{1} << 30;
  double latency = 0, bigEntryLatency = 0;
  bool stillRunning = true, written = true;
  for (auto _ : state) {
    BenchFolder folder;
    const std::string big = folder / "big.bin";
    std::filesystem::resize_file((WriteFile(big, ""), big), SIZE);
    WriteFile(folder / "photo.jpg", "jpg");
    int started[2];
    if (::pipe(started) != 0)
      return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(started[0]);
      const int status = qiv::FileRewrite(big, qiv::FILE_OPEN_FLAGS_WRITE, [&](qiv::TBufStream &out) {
        (void)!::write(started[1], "s", 1);
        const std::string block(1 << 20, 'b');
        for (std::int64_t left = SIZE; left > 0; left -= block.size())
          out.Write(block.data(), block.size());
        return qiv::FILE_STATUS_OK;
      });
      ::_exit(status == qiv::FILE_STATUS_OK ? 0 : 1);
    }
    ::close(started[1]);
    char c = 0;
    (void)!::read(started[0], &c, 1);
    ::close(started[0]);
    Clock::time_point start = Clock::now();
    written = WriteEntry(folder / "photo.jpg", "Photo") && written;
    latency = std::max(latency, Milliseconds(Clock::now() - start));
    start = Clock::now();
    written = WriteEntry(big, "Big") && written;
    bigEntryLatency = std::max(bigEntryLatency, Milliseconds(Clock::now() - start));
    stillRunning = stillRunning && ::waitpid(pid, nullptr, WNOHANG) == 0;
    ::waitpid(pid, nullptr, 0);
  }
  state.counters["entry_write_ms"] = latency;
  state.counters["big_file_entry_write_ms"] = bigEntryLatency;
  state.counters["rewrite_still_running"] = stillRunning;
  state.counters["written"] = written;
}
BENCHMARK(BM_EntryWriteWhileABigFileIsRewritten)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1,000 single-entry writes from one process, in a folder on the disk and in
// one in memory: each rewrite waits for the disk twice (the new file, then
// the folder's rename), which a folder in memory does not.
void BM_ThousandSingleEntryWrites(benchmark::State &state)
{
  const std::string base = state.range(0) == 0 ? "/tmp" : "/dev/shm";
  for (auto _ : state) {
    BenchFolder folder(base);
    for (int i = 0; i < 1000; ++i)
      WriteEntry(folder / ("f" + std::to_string(i) + ".txt"), "Title");
  }
  state.SetLabel(base);
}
BENCHMARK(BM_ThousandSingleEntryWrites)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The lock alone, taken and let go 1,000 times with nobody else wanting it.
void BM_ThousandFolderLocks(benchmark::State &state)
{
  BenchFolder folder;
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) {
      qiv::platform::FolderLock lock(folder.Path());
      benchmark::DoNotOptimize(lock.Held());
    }
}
BENCHMARK(BM_ThousandFolderLocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
