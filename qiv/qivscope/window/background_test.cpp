#include "qiv/qivscope/window/background.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>
#include <thread>

#include "qiv/qivscope/window/synccall.h"

namespace qiv {
namespace {

TEST(RunInBackground, TheGuiThreadServesCallsUntilTheWorkEnds)
{
  TSyncChannel channel;
  bool ranInGui = false;
  bool runningMeanwhile = false;
  std::thread::id workThread;
  RunInBackground([&] {
    workThread = std::this_thread::get_id();
    // A synchronised call from the work would never return if the GUI
    // thread were only waiting for it.
    EXPECT_TRUE(channel.Call([&] {
      ranInGui = QThread::currentThread() == QCoreApplication::instance()->thread();
      runningMeanwhile = BackgroundWorkRunning();
    }));
  });
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_TRUE(ranInGui);
  EXPECT_TRUE(runningMeanwhile);
  EXPECT_FALSE(BackgroundWorkRunning());
}

TEST(RunInBackground, AnExceptionEndsTheWork)
{
  bool after = false;
  RunInBackground([&] {
    throw std::runtime_error("stop");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_FALSE(BackgroundWorkRunning());
}

}  // namespace
}  // namespace qiv
