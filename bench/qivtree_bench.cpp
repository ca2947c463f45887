// The structure viewer opening a RIFF file of many small chunks, offscreen:
// one "WAVE" form holding N chunks of 8 bytes each (200,000 chunks make a
// file of 3.1 MiB).
//
//   Open/N     File > Open of the file, up to the window showing its tree
//   Expand/N   the same, then the user expands the root and the form, so that
//              the N chunks are listed
// Counters: held_MiB, the heap that the open document keeps (in use after
// the command against before it), and peak_MiB, the growth of the resident
// set at its highest while the command ran.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "testsupport/chunkfixtures.h"
#include "qiv/qivtree/window/formview.h"
#include "qiv/qtcommon/qtnotes.h"

namespace {

using namespace qiv;

// The window with its message boxes swallowed: a benchmark answers none.
class TQuietForm : public TMainForm {
protected:
  void ShowMessage(const QString &, const QString &) override {}
};

QString WriteRiff(const QTemporaryDir &dir, int chunks)
{
  std::vector<chunkfixtures::Bytes> children;
  children.reserve(static_cast<std::size_t>(chunks));
  for (int i = 0; i < chunks; ++i)
    children.push_back(chunkfixtures::Chunk("smpl", "01234567", false));
  const chunkfixtures::Bytes bytes = chunkfixtures::Group("RIFF", "WAVE", children, false);
  const QString path = dir.filePath(QString("chunks%1.wav").arg(chunks));
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

double HeapInUse()
{
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const std::string &field)
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stod(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts a new peak of the resident set at its current size.
void ResetPeak()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr double MiB = 1024.0 * 1024.0;

// Expands the root and the form as the user does; the view makes each level's
// rows at its next layout. The number of rows the form then shows.
int ExpandForm(TMainForm &form)
{
  QTreeView *view = form.MainTreeView;
  QModelIndex index = view->model()->index(0, 0);
  for (int level = 0; level < 2 && index.isValid(); ++level) {
    view->expand(index);
    QApplication::processEvents();
    index = view->model()->index(0, 0, index);
  }
  return view->model()->rowCount(index.parent());
}

void Run(benchmark::State &state, bool expand)
{
  QTemporaryDir dir;
  const QString path = WriteRiff(dir, static_cast<int>(state.range(0)));
  double held = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TQuietForm>();
    form->show();
    QApplication::processEvents();
    malloc_trim(0);
    const double heapBefore = HeapInUse();
    const double rssBefore = StatusBytes("VmRSS");
    ResetPeak();
    state.ResumeTiming();

    form->OpenFile(path);
    QApplication::processEvents();
    const int rows = expand ? ExpandForm(*form) : 0;

    state.PauseTiming();
    held = std::max(held, HeapInUse() - heapBefore);
    peak = std::max(peak, StatusBytes("VmHWM") - rssBefore);
    if (form->StatusPanel1->text() != "OK" || (expand && rows != state.range(0)))
      state.SkipWithError("the file did not open, or its chunks were not listed");
    form.reset();
    state.ResumeTiming();
  }
  state.counters["held_MiB"] = held / MiB;
  state.counters["peak_MiB"] = peak / MiB;
}

void BM_Open(benchmark::State &state) { Run(state, false); }
void BM_Expand(benchmark::State &state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_Open)->Arg(100)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Expand)->Arg(100)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qiv::LeaveOutRuntimeFolderNote();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
