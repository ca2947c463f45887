#include "qiv/qivscope/window/background.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

namespace qiv {

namespace {

int backgroundRuns = 0;  // RunInBackground calls under way (GUI thread only)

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
  --backgroundRuns;
}

bool BackgroundWorkRunning() { return backgroundRuns > 0; }

}  // namespace qiv
