// The explorer's search over a list of 10,000 items, offscreen.
//
// Measures:
//   Matches/C       SearchMatches over every item (C: 1 case-sensitive, 0 not)
//   SearchList/C    the window filters its list: from "Search" to the list
//                   showing the result
// The summary prints the longest gap between two ticks of a 1 ms timer of
// the GUI thread during a filtering pass: how long the window went without
// serving its events.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qiv/qivscope/config.h"
#include "qiv/qivscope/window/filelistmodel.h"
#include "qiv/qivscope/window/qivform.h"
#include "qiv/qivscope/window/search.h"
#include "qiv/qtcommon/qtnotes.h"

namespace {

constexpr int ITEMS = 10000;
double g_worstGap = 0;  // seconds

// Names, titles, creators and dates of the kind a photo folder holds; every
// tenth item mentions the word searched for.
std::unique_ptr<qiv::TResourceItem> MakeItem(int i)
{
  auto item = std::make_unique<qiv::TResourceItem>();
  item->PathName = "/photos/";
  item->FileName = "IMG_" + std::to_string(10000 + i) + (i % 10 == 0 ? "-Strand.jpg" : ".jpg");
  qiv::tmetadata metadata;
  metadata.data[qiv::FILE_METADATA_TITLE_INDEX] = "Ferien am Meer, Tag " + std::to_string(i % 365);
  metadata.data[qiv::FILE_METADATA_CREATOR_INDEX] = "Jörg Müller";
  metadata.data[qiv::FILE_METADATA_DATE_INDEX] = "2004-07-" + std::to_string(10 + i % 20);
  item->metadata = metadata;
  return item;
}

void BM_Matches(benchmark::State &state)
{
  std::vector<std::unique_ptr<qiv::TResourceItem>> items;
  for (int i = 0; i < ITEMS; ++i)
    items.push_back(MakeItem(i));
  qiv::TConfiguration config;
  config.BasicSearchCreators = true;
  config.BasicSearchCaseSensitive = state.range(0) != 0;
  const std::string S = qiv::SearchText("strand", config.BasicSearchCaseSensitive);
  for (auto _ : state) {
    int found = 0;
    for (const auto &item : items)
      found += qiv::SearchMatches(*item, S, config);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * ITEMS);
}

void BM_SearchList(benchmark::State &state)
{
  qiv::TQivApp form;
  QTemporaryDir empty;
  form.SetActiveDirectory(empty.path());
  while (form.StatusPanels[qiv::STATUSBAR_THREAD_STATUS_IDX]->text() != "Extraction completed.")
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  qiv::TItemBatch batch;
  for (int i = 0; i < ITEMS; ++i)
    batch.push_back(MakeItem(i));
  form.AddItems(batch);
  qiv::Configuration.BasicSearchCaseSensitive = state.range(0) != 0;
  qiv::Configuration.BasicSearchCreators = true;

  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
  });
  bool filtered = false;
  for (auto _ : state) {
    // Alternately filtered and shown whole again, so each pass changes
    // every row that the search hides.
    if (!filtered) {
      state.PauseTiming();
      form.EditSearch->setText("strand");
      QApplication::processEvents();
      state.ResumeTiming();
    }
    clock.start();
    last = 0;
    tick.start();
    if (filtered)
      form.EditSearch->clear();
    else
      form.ActionSearch->trigger();
    tick.stop();
    worst = std::max(worst, clock.nsecsElapsed() - last);
    filtered = !filtered;
  }
  g_worstGap = std::max(g_worstGap, static_cast<double>(worst) / 1e9);
  state.SetItemsProcessed(state.iterations() * ITEMS);
}

}  // namespace

BENCHMARK(BM_Matches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchList)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  benchmark::RunSpecifiedBenchmarks();
  std::printf("longest gap of the GUI thread during a search of %d items: %.1f ms\n", ITEMS, g_worstGap * 1e3);
  benchmark::Shutdown();
  return 0;
}
