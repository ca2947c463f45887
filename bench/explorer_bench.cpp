// The explorer window listing a folder of 10,000 files of mixed formats,
// offscreen, against the identification chain alone on the same threads.
//
//   explorer_bench [google-benchmark flags] [folder]
//
// Without a folder the identification benchmark's corpus generator makes one
// of 10,000 files. Measures:
//   Chain/N      extract_getinfo with the explorer's options on N threads
//   Listing/N    the window lists the folder with N identifying threads:
//                from choosing the folder to "Extraction completed."
//   ListingExtract/F/N  the same for a new folder of the first F files
//                (links to the corpus), with "extract" on, so that every
//                file gets its description-file entry; the folder's
//                description file is removed before each pass. Generated
//                corpus only: a given folder is never written, so with one
//                these rows are left out, and the program says so.
//   FlatListing/F/R  flat mode over a generated tree of F small files in
//                1,000 folders, named in order (R 0) or at random (R 1):
//                to the listing's end, and the worst GUI gap until a
//                second after it.
// The summary prints, per thread count, the listing against the chain: to
// its end ("listed": every file identified and in the list, "Extraction
// completed." set) and to the window having painted it ("shown"); the time
// to the first rows, the longest gap between two ticks of a 4 ms
// timer of the GUI thread while the list fills and is scrolled, and the heap
// the window keeps per listed file half a second after the listing (its
// folder watch included): what it gives back when it goes on to an empty
// folder, per row.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "bench/benchcorpus.h"
#include "filelib/metadata/qiv.h"
#include "qiv/common/extract.h"
#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/qdirectoryextreeview.h"
#include "qiv/qivscope/window/qivform.h"
#include "qiv/qtcommon/qtnotes.h"

namespace {

const Corpus *g_files = nullptr;
std::string g_folder;

struct TFigures {
  double chain = 0;       // seconds, best pass
  double listed = 1e9;    // seconds to the listing's end, best pass
  double listing = 0;     // seconds to the window showing it, best pass
  double firstRows = 1e9; // seconds, best pass
  double worstGap = 0;    // seconds, worst pass
  double bytesPerFile = 0;
};
std::map<int, TFigures> g_figures;
// Seconds of the best pass and entries stored, per file and thread count.
struct TExtractFigures {
  double listing = 1e9;
  int entries = 0;
};
std::map<std::pair<int, int>, TExtractFigures> g_extract;

void IdentifyAll(int threads)
{
  const std::vector<std::string> &paths = g_files->Paths();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      qiv::tmetadata md;
      qiv::tfileinfo fi;
      benchmark::DoNotOptimize(qiv::extract_getinfo(paths[i], qiv::DEFAULT_EXTRACT_OPTIONS, true, md, fi));
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back(work);
  for (std::thread &t : pool)
    t.join();
}

void BM_Chain(benchmark::State &state)
{
  const int threads = static_cast<int>(state.range(0));
  double &best = g_figures[threads].chain;
  best = best == 0 ? 1e9 : best;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    IdentifyAll(threads);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Bytes allocated, also in blocks of their own (large ones are mapped apart).
std::size_t HeapInUse()
{
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Runs the event loop, as the program's own loop does (sleeping between
// events, not spinning), until done() holds or timeoutMs have passed.
void RunUntil(const std::function<bool()> &done, qint64 timeoutMs)
{
  QEventLoop loop;
  QElapsedTimer wait;
  wait.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || wait.elapsed() >= timeoutMs)
      loop.quit();
  });
  poll.start(1);
  if (!done())
    loop.exec();
}

bool Listed(const qiv::TQivApp &form) { return form.FileListThread && form.FileListThread->Finished(); }

// The window, telling the moment its listing has ended: a timer polling for
// the end every millisecond would wake the GUI thread a thousand times a
// second during the listing it measures.
class TTimedForm : public qiv::TQivApp {
public:
  std::function<void()> ended;

  void ExecuteEnd(int files, int dirs) override
  {
    TQivApp::ExecuteEnd(files, dirs);
    if (ended)
      ended();
  }
};

// Shows the window with the given listing threads and the folder tree open
// at the parent of folder and expanded, as a user sees it before clicking
// the folder,
// and waits until the listing of that parent has finished, so that a
// measure starts from an idle window.
void ShowSettled(qiv::TQivApp &form, int threads, const std::string &folder)
{
  form.ListingThreads = threads;
  form.setWindowState(Qt::WindowNoState);
  form.resize(1200, 800);
  form.show();
  RunUntil([&] { return Listed(form); }, 60000);
  form.SetActiveDirectory(QString::fromStdString(std::filesystem::path(folder).parent_path().string()));
  form.DirectoryExTreeView->currentItem()->setExpanded(true);
  RunUntil([&] { return Listed(form); }, 600000);
}

void BM_Listing(benchmark::State &state)
{
  const int threads = static_cast<int>(state.range(0));
  TFigures &figures = g_figures[threads];
  figures.listing = figures.listing == 0 ? 1e9 : figures.listing;
  QTemporaryDir empty;
  for (auto _ : state) {
    TTimedForm form;
    ShowSettled(form, threads, g_folder);
    QCoreApplication::processEvents();

    double firstRows = -1;
    double worstGap = 0;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QElapsedTimer sinceScroll;
    // Ticks every 4 ms: fine enough for gaps of tens of milliseconds, where
    // a 1 ms tick woke the GUI thread a thousand times a second and took a
    // processor from identification as no user does.
    QTimer ticker;
    ticker.setInterval(4);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      worstGap = std::max(worstGap, sinceTick.nsecsElapsed() / 1e9);
      sinceTick.restart();
      // Scrolling while the list fills must never wait for identification:
      // the list scrolls at a screen's rate of 60 frames a second.
      if (sinceScroll.elapsed() >= 16) {
        sinceScroll.restart();
        QScrollBar *bar = form.MainFileExListView->verticalScrollBar();
        bar->setValue(bar->value() + 3 > bar->maximum() ? 0 : bar->value() + 3);
      }
    });
    QObject::connect(form.FileList, &QAbstractItemModel::rowsInserted, [&] {
      if (firstRows < 0)
        firstRows = clock.nsecsElapsed() / 1e9;
    });
    clock.start();
    sinceTick.start();
    sinceScroll.start();
    ticker.start();
    QEventLoop loop;
    double listed = 0;
    form.ended = [&] {
      listed = clock.nsecsElapsed() / 1e9;
      loop.quit();
    };
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    form.SetActiveDirectory(QString::fromStdString(g_folder));
    loop.exec();
    form.ended = nullptr;
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    RunUntil([&] { return Listed(form); }, 60000);
    const int rows = form.FileList->rowCount();
    // The window keeps what it holds after the listing too: the folder
    // watch takes its snapshot once the listing has ended.
    const auto settle = [] {
      QElapsedTimer settling;
      settling.start();
      RunUntil([&] { return settling.elapsed() >= 500; }, 1000);
    };
    settle();
    const std::size_t heapListed = HeapInUse();
    // What the listing holds is what the window gives back when it goes on
    // to an empty folder. (Against the heap before the listing, the rows of
    // the folder listed before, freed by this listing, made the figure fall,
    // below zero when that folder had more.)
    form.SetActiveDirectory(empty.path());
    RunUntil([&] { return Listed(form); }, 60000);
    settle();
    const std::size_t heapEmpty = HeapInUse();
    figures.listed = std::min(figures.listed, listed);
    figures.listing = std::min(figures.listing, seconds);
    figures.firstRows = std::min(figures.firstRows, firstRows);
    figures.worstGap = std::max(figures.worstGap, worstGap);
    // Within the noise of other caches, an empty listing holds no more.
    if (rows > 0)
      figures.bytesPerFile = static_cast<double>(heapListed > heapEmpty ? heapListed - heapEmpty : 0) / rows;
    state.counters["rows"] = rows;
  }
}

// Lists folder in a new window, with "extract" on, until the listing has
// finished; seconds.
double ListExtracting(const std::string &folder, int threads)
{
  qiv::TQivApp form;
  ShowSettled(form, threads, folder);
  // The window has read its settings: the listing takes this one from here.
  qiv::Configuration.ExtractInfo = true;
  QElapsedTimer clock;
  clock.start();
  form.SetActiveDirectory(QString::fromStdString(folder));
  RunUntil([&] { return Listed(form); }, 1800000);
  const double seconds = clock.nsecsElapsed() / 1e9;
  qiv::Configuration.ExtractInfo = false;
  QCoreApplication::processEvents();
  return seconds;
}

void BM_ListingExtract(benchmark::State &state)
{
  namespace fs = std::filesystem;
  const int files = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const fs::path folder = fs::path(g_files->Folder()).string() + "-extract" + std::to_string(files);
  fs::remove_all(folder);
  fs::create_directory(folder);
  const std::vector<std::string> &paths = g_files->Paths();
  for (std::size_t i = 0; i < paths.size() && i < static_cast<std::size_t>(files); ++i)
    fs::create_hard_link(paths[i], folder / fs::path(paths[i]).filename());
  TExtractFigures &figures = g_extract[{files, threads}];
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder / "DESCRIPT.ION");
    // A folder changed within the last two seconds is listed anew on every
    // sidecar lookup; a new folder a user lists has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    state.ResumeTiming();
    figures.listing = std::min(figures.listing, ListExtracting(folder.string(), threads));
    qiv::TExtDescription stored(folder.string(), false, true);
    figures.entries = stored.NameTable.Count();
    state.counters["entries"] = figures.entries;
  }
  fs::remove_all(folder);
}

// A tree of small files in 1,000 folders, named in order across the
// folders or at random; made once per size and order.
std::string FlatTree(int files, bool random)
{
  namespace fs = std::filesystem;
  static QTemporaryDir base;
  const fs::path root = fs::path(base.path().toStdString()) /
                        ((random ? "random" : "ordered") + std::to_string(files));
  if (fs::exists(root))
    return root.string();
  constexpr int folders = 1000;
  TRandom names;
  for (int f = 0; f < folders; ++f) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%04d", f);
    fs::create_directories(root / folder);
    for (int i = f; i < files; i += folders) {
      char name[32];
      if (random)
        std::snprintf(name, sizeof name, "%08x%04x.txt", names.Next(), names.Next() & 0xffff);
      else
        std::snprintf(name, sizeof name, "f%07d.txt", f * (files / folders + 1) + i / folders);
      std::ofstream(root / folder / name) << "x\n";
    }
  }
  return root.string();
}

// Seconds of the best pass and the worst GUI gap, per file count and order.
struct TFlatFigures {
  double listed = 1e9;
  double worstGap = 0;
};
std::map<std::pair<int, int>, TFlatFigures> g_flat;

// Flat mode over the tree: from the toggle to the listing's end, and the
// longest gap of the GUI thread's 4 ms timer from the toggle to a second
// after that end (the list still takes in the last rows then).
void BM_FlatListing(benchmark::State &state)
{
  const int files = static_cast<int>(state.range(0));
  const bool random = state.range(1) != 0;
  const int threads = 8;
  const std::string root = FlatTree(files, random);
  TFlatFigures &figures = g_flat[{files, random ? 1 : 0}];
  for (auto _ : state) {
    TTimedForm form;
    ShowSettled(form, threads, root);
    form.SetActiveDirectory(QString::fromStdString(root));
    RunUntil([&] { return Listed(form); }, 600000);
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double worstGap = 0;
    QTimer ticker;
    ticker.setInterval(4);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      worstGap = std::max(worstGap, sinceTick.nsecsElapsed() / 1e9);
      sinceTick.restart();
    });
    QEventLoop loop;
    double listed = 0;
    form.ended = [&] {
      listed = clock.nsecsElapsed() / 1e9;
      loop.quit();
    };
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    clock.start();
    sinceTick.start();
    ticker.start();
    form.ActionToggleFlatMode->trigger();
    loop.exec();
    form.ended = nullptr;
    QElapsedTimer settle;
    settle.start();
    RunUntil([&] { return settle.elapsed() >= 1000; }, 2000);
    ticker.stop();
    qiv::Configuration.FlatMode = false;
    figures.listed = std::min(figures.listed, listed);
    figures.worstGap = std::max(figures.worstGap, worstGap);
    state.counters["rows"] = form.FileList->rowCount();
  }
}

void Summary()
{
  std::printf("\n%zu files; seconds of the best pass:\n", g_files->Paths().size());
  std::printf("  threads  chain  listed  ratio  shown  ratio  first rows  worst GUI gap  heap per file\n");
  for (const auto &[threads, f] : g_figures) {
    const double chain = f.chain > 0 ? f.chain : 1e9;
    std::printf("  %7d  %5.3f  %6.3f  %5.2f  %5.3f  %5.2f  %7.1f ms  %10.1f ms  %9.0f B\n", threads, f.chain, f.listed,
                f.listed / chain, f.listing, f.listing / chain, f.firstRows * 1000, f.worstGap * 1000, f.bytesPerFile);
  }
  if (!g_extract.empty())
    std::printf("\nNew folder with \"extract\" on; seconds of the best pass:\n    files  threads  listing  entries\n");
  for (const auto &[key, f] : g_extract)
    std::printf("  %7d  %7d  %7.2f  %7d\n", key.first, key.second, f.listing, f.entries);
  if (!g_flat.empty())
    std::printf("\nFlat mode over 1,000 folders, 8 threads:\n    files  names    listed  worst GUI gap\n");
  for (const auto &[key, f] : g_flat)
    std::printf("  %7d  %-7s  %6.2f s  %10.1f ms\n", key.first, key.second ? "random" : "ordered", f.listed,
                f.worstGap * 1000);
}

}  // namespace

BENCHMARK(BM_Chain)->Arg(1)->Arg(4)->Arg(8)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Listing)->Arg(1)->Arg(4)->Arg(8)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatListing)
    ->Args({150000, 0})
    ->Args({150000, 1})
    ->Args({500000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Registered last, so run last: the passes before it list the corpus
// without any description file. They write in the corpus's folder, so they
// are left out with a given folder.
void RegisterListingExtract()
{
  benchmark::RegisterBenchmark("BM_ListingExtract", BM_ListingExtract)
      ->Args({2500, 8})
      ->Args({10000, 1})
      ->Args({10000, 8})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The benchmark's own settings: never the user's.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  qiv::LeaveOutRuntimeFolderNote();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  const std::string folder = argc > 1 ? argv[1] : "";
  const Corpus corpus(folder, 10000);
  g_files = &corpus;
  g_folder = folder.empty() ? corpus.Folder() : folder;
  if (folder.empty())
    RegisterListingExtract();
  else
    std::printf("BM_ListingExtract left out: it writes description files beside links to the files, which only the "
                "generated corpus is given; %s is never written.\n",
                folder.c_str());
  qiv::extract_init(qiv::ResolveDataFile("magic.db"));
  benchmark::RunSpecifiedBenchmarks();
  qiv::extract_done();
  Summary();
  benchmark::Shutdown();
  return 0;
}
