#include "qiv/qivscope/window/background.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace qiv {

namespace {

int backgroundRuns = 0;  // RunInBackground calls under way (GUI thread only)

struct TEndedHandler {
  QPointer<QObject> context;
  std::function<void()> handler;
};
std::vector<TEndedHandler> endedHandlers;  // GUI thread only

// Queued rather than called: the command that ran the work goes on after it
// and is unwound by the time a handler runs.
void WorkEnded()
{
  std::erase_if(endedHandlers, [](const TEndedHandler &h) { return h.context.isNull(); });
  for (const TEndedHandler &h : endedHandlers)
    QMetaObject::invokeMethod(h.context.data(), h.handler, Qt::QueuedConnection);
}

}  // namespace

void RunInBackground(const std::function<void()> &work)
{
  ++backgroundRuns;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      work();
    } catch (const std::exception &) {
      // What was done so far stays; the caller reports what its work recorded.
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (--backgroundRuns == 0)
    WorkEnded();
}

bool BackgroundWorkRunning() { return backgroundRuns > 0; }

void OnBackgroundWorkEnded(QObject *context, std::function<void()> handler)
{
  endedHandlers.push_back({context, std::move(handler)});
}

}  // namespace qiv
