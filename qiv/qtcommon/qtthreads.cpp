#include "qiv/qtcommon/qtthreads.h"

#include <chrono>

#include "platform/process.h"

namespace qiv {

TWaitForQtThreads::~TWaitForQtThreads()
{
  // The names Qt gives the threads of its global pool and of the X
  // connection's event reader. They leave at once; the bound only keeps a
  // thread that hangs in its way out from hanging the program too.
  platform::WaitForThreadsNamed({"Thread (pooled)", "QXcbEventQueue"}, std::chrono::seconds(10));
}

}  // namespace qiv
