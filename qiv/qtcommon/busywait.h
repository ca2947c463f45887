// A wait of the GUI thread for another program that holds a store: the
// explorer's rename and the editor's save run on the GUI thread and may wait
// there for a lock.
#pragma once

#include <memory>

#include "platform/folderlock.h"

class QObject;

namespace qiv {

// While it lives, a lock wait of the GUI thread keeps the windows painting
// and shows the busy cursor, but takes no user input and closes no window:
// no second command starts in the middle of the one that waits.
class TBusyWait {
public:
  TBusyWait();
  ~TBusyWait();
  TBusyWait(const TBusyWait &) = delete;
  TBusyWait &operator=(const TBusyWait &) = delete;

private:
  void Serve();

  std::unique_ptr<QObject> closeguard_;  // set while the busy cursor shows
  platform::ScopedLockWaitHook hook_;
};

}  // namespace qiv
