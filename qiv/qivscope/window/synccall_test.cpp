/*
 * Tests of TSyncChannel, with the test's main thread as the GUI thread. A std::thread worker calls
 * or posts; the main thread serves the queued invocations with processEvents until a deadline,
 * then joins the worker. The tests check that a called step runs in the application's thread with
 * its effects visible, that Close frees a waiting worker without running its step, and that posted
 * and called steps keep their order.
 */
#include "qiv/qivscope/window/synccall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qiv {
namespace {

TEST(SyncChannel, StepsRunInTheGuiThreadWhileTheWorkerWaits)
{
  TSyncChannel channel;
  std::atomic<bool> answered{false};
  bool ranInGui = false;
  int value = 0;
  std::thread worker([&] {
    const bool ran = channel.Call([&] {
      ranInGui = QThread::currentThread() == QCoreApplication::instance()->thread();
      value = 42;
    });
    EXPECT_TRUE(ran);
    answered = true;
  });
  // The five-second deadline ends the loop even if the step never runs, so a broken channel fails
  // the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!answered && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents();
  worker.join();
  EXPECT_TRUE(ranInGui);
  EXPECT_EQ(value, 42);
}

TEST(SyncChannel, ClosingReleasesAWaitingWorkerWithoutRunningItsStep)
{
  TSyncChannel channel;
  std::atomic<bool> calling{false};
  bool ran = false;
  bool answer = true;
  std::thread worker([&] {
    calling = true;
    answer = channel.Call([&] { ran = true; });
  });
  // Spin until the worker has started, then sleep briefly so it is most likely blocked inside
  // Call.
  while (!calling)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The GUI thread waits for the worker without serving events: no deadlock.
  channel.Close();
  worker.join();
  // The invocation queued by Call is served only now. It finds the queue cleared, so ran stays
  // false.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer);
  EXPECT_FALSE(ran);
  // A closed channel refuses a new call at once.
  EXPECT_FALSE(channel.Call([&] { ran = true; }));
}

TEST(SyncChannel, PostedStepsRunInOrderWithCallsAndCloseDropsThem)
{
  TSyncChannel channel;
  std::vector<int> order;
  std::size_t seenAfterCall = 0;
  std::thread worker([&] {
    EXPECT_TRUE(channel.Post([&] { order.push_back(1); }));
    EXPECT_TRUE(channel.Post([&] { order.push_back(2); }));
    // A call returns only after the steps posted before it ran.
    EXPECT_TRUE(channel.Call([&] { order.push_back(3); }));
    // Reading 3 here shows that both posted steps had run before Call returned.
    seenAfterCall = order.size();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (order.size() < 3 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents();
  worker.join();
  EXPECT_EQ(seenAfterCall, 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // A step still queued when the channel closes never runs.
  EXPECT_TRUE(channel.Post([&] { order.push_back(4); }));
  channel.Close();
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(channel.Post([&] { order.push_back(5); }));
}

}  // namespace
}  // namespace qiv
