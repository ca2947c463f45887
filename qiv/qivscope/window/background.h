// The slow part of a command (identifying, checksums, writing reports and
// files) runs on a worker while the GUI thread goes on serving events: the
// windows paint and the listing workers' synchronised calls run.
#pragma once

#include <functional>

class QObject;

namespace qiv {

// Runs work on a worker thread and returns when it has ended; meanwhile the
// calling (GUI) thread serves events. An exception from work ends it early.
void RunInBackground(const std::function<void()> &work);

// True while a RunInBackground is under way.
bool BackgroundWorkRunning();

// Each time the last RunInBackground under way has returned, handler runs
// from the event loop of context's thread, unless context is gone by then.
void OnBackgroundWorkEnded(QObject *context, std::function<void()> handler);

}  // namespace qiv
