// The folder watcher under a burst and at rest.
//
// BM_BurstOfCreations: 10,000 files written and closed one after another in a
// watched folder; counters tell how many distinct files were reported, how
// many reports were repeats, and how long after the last file was closed the
// last one was reported (ms_after_last).
// BM_IdleCpu: processor time that a watch of a folder of 1,000 files uses
// while nothing changes, on each road (notifications; snapshots every two
// seconds), in milliseconds per second.
// BM_ReadersCpu: processor time that a watch of a folder of 5,000 files uses
// while another process reads every file of it over and over, as a backup,
// an indexer or cat in a loop does, in milliseconds per second.
// BM_Snapshot: a watch of a folder of 10,000 files from its start until it
// has its snapshot and watches; heap_per_entry is what the running watch
// keeps per entry of the folder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qiv/qivscope/dirwatch.h"

namespace {

namespace fs = std::filesystem;
using namespace qiv;
using Clock = std::chrono::steady_clock;

// A fresh folder under the system's temporary folder, removed at the end.
struct TempFolder {
  TempFolder()
  {
    std::random_device rd;
    path = (fs::temp_directory_path() / ("qivwatchbench" + std::to_string(rd()))).string() + "/";
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string path;
};

// A system notifier that tells when its thread first sleeps, that is when the
// watch has its snapshot and its watches.
class ReadyNotifier final : public platform::FolderNotifier {
public:
  struct Flag {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
  };
  ReadyNotifier(std::shared_ptr<Flag> flag, bool watch) : flag_(std::move(flag))
  {
    int err = 0;
    inner_ = platform::OpenFolderNotifier(watch, err);
  }
  bool Watching() const override { return inner_->Watching(); }
  int AddWatch(const std::string &folder, int &watch) override { return inner_->AddWatch(folder, watch); }
  int WatchCloses(const std::string &folder, bool wanted, int &watch) override
  {
    return inner_->WatchCloses(folder, wanted, watch);
  }
  void RemoveWatch(int watch) override { inner_->RemoveWatch(watch); }
  void StopWatching() override { inner_->StopWatching(); }
  platform::FolderWait Wait(int timeout_ms, std::vector<platform::FolderEvent> &events) override
  {
    {
      std::lock_guard<std::mutex> l(flag_->m);
      flag_->ready = true;
    }
    flag_->cv.notify_all();
    return inner_->Wait(timeout_ms, events);
  }
  void Wake() override { inner_->Wake(); }
  // Taken during the walk that builds the snapshot: not ready yet.
  bool Take(std::vector<platform::FolderEvent> &events) override { return inner_->Take(events); }

private:
  std::shared_ptr<Flag> flag_;
  std::unique_ptr<platform::FolderNotifier> inner_;
};

// Starts a watch of folder whose batches go to sink; returns once it is ready.
void StartWatch(TDirectoryWatch &watch, const std::string &folder, bool notifications, TNotificationSink sink)
{
  auto flag = std::make_shared<ReadyNotifier::Flag>();
  watch.SetNotifierFactory([flag, notifications] { return std::make_unique<ReadyNotifier>(flag, notifications); });
  watch.SetSink(std::move(sink));
  watch.SetDirectory(folder);
  watch.SetActive(true);
  std::unique_lock<std::mutex> l(flag->m);
  flag->cv.wait(l, [&] { return flag->ready; });
}

void BM_BurstOfCreations(benchmark::State &state)
{
  const int files = int(state.range(0));
  double reported = 0, repeats = 0, after = 0;
  for (auto _ : state) {
    TempFolder dir;
    std::mutex m;
    std::condition_variable cv;
    std::unordered_map<std::string, int> seen;
    Clock::time_point lastReport;
    TDirectoryWatch watch;
    StartWatch(watch, dir.path, true, [&](TNotificationBatch &&batch) {
      std::lock_guard<std::mutex> l(m);
      for (const auto &item : batch.items)
        if (item.event == nCreateFile)
          ++seen[item.name];
      lastReport = Clock::now();
      cv.notify_all();
    });
    for (int i = 0; i < files; ++i)
      std::ofstream(dir.path + "f" + std::to_string(i), std::ios::binary) << "x";
    const auto lastClosed = Clock::now();
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait_until(l, lastClosed + std::chrono::seconds(10), [&] { return int(seen.size()) >= files; });
      reported = double(seen.size());
      repeats = 0;
      for (const auto &[name, n] : seen)
        repeats += n - 1;
      after = std::chrono::duration<double, std::milli>(lastReport - lastClosed).count();
    }
    watch.SetActive(false);
  }
  state.counters["reported"] = reported;
  state.counters["repeats"] = repeats;
  state.counters["ms_after_last"] = after;
}
BENCHMARK(BM_BurstOfCreations)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_IdleCpu(benchmark::State &state)
{
  const bool notifications = state.range(0) != 0;
  const auto idle = std::chrono::seconds(notifications ? 1 : 4);
  TempFolder dir;
  for (int i = 0; i < 1000; ++i)
    std::ofstream(dir.path + "f" + std::to_string(i), std::ios::binary) << "x";
  double cpuPerSecond = 0, baseline = 0;
  for (auto _ : state) {
    // This thread sleeps, so the process's processor time is the watch's,
    // beside what the process spends without one.
    const auto sleep = [&] {
      const std::clock_t before = std::clock();
      std::this_thread::sleep_for(idle);
      return 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC / double(idle.count());
    };
    baseline = sleep();
    TDirectoryWatch watch;
    StartWatch(watch, dir.path, notifications, [](TNotificationBatch &&) {});
    cpuPerSecond = sleep();
    watch.SetActive(false);
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["without_watch"] = baseline;
}
void BM_ReadersCpu(benchmark::State &state)
{
  TempFolder dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 5000; ++i) {
    paths.push_back(dir.path + "f" + std::to_string(i));
    std::ofstream(paths.back(), std::ios::binary) << "x";
  }
  const auto span = std::chrono::seconds(3);
  // This thread sleeps while the reader runs in a process of its own, so
  // the process's processor time is the watch's.
  const auto whileRead = [&] {
    const pid_t reader = ::fork();
    if (reader == 0) {
      char buf[256];
      for (;;)
        for (const std::string &path : paths) {
          const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0)
            ::_exit(1);
          while (::read(fd, buf, sizeof buf) > 0) {
          }
          ::close(fd);
        }
    }
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(span);
    const double ms = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC / double(span.count());
    if (reader > 0) {
      ::kill(reader, SIGKILL);
      ::waitpid(reader, nullptr, 0);
    }
    return ms;
  };
  double cpuPerSecond = 0, baseline = 0;
  for (auto _ : state) {
    baseline = whileRead();
    TDirectoryWatch watch;
    StartWatch(watch, dir.path, true, [](TNotificationBatch &&) {});
    cpuPerSecond = whileRead();
    watch.SetActive(false);
  }
  state.counters["cpu_ms_per_s"] = cpuPerSecond;
  state.counters["without_watch"] = baseline;
}
BENCHMARK(BM_ReadersCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State &state)
{
  const int files = int(state.range(0));
  TempFolder dir;
  for (int i = 0; i < files; ++i)
    std::ofstream(dir.path + "photo" + std::to_string(i) + ".jpg", std::ios::binary) << "x";
  double heapPerEntry = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto watch = std::make_unique<TDirectoryWatch>();
    StartWatch(*watch, dir.path, true, [](TNotificationBatch &&) {});
    state.PauseTiming();
    heapPerEntry = (double(mallinfo2().uordblks) - double(before)) / files;
    watch.reset();
    state.ResumeTiming();
  }
  state.counters["heap_per_entry"] = heapPerEntry;
}
BENCHMARK(BM_Snapshot)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_IdleCpu)->ArgName("notifications")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
