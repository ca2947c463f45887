#include "qiv/qtcommon/qtthreads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>

namespace qiv {
namespace {

std::atomic<bool> left{false};

// A thread of Qt's pool that the pool let go still destroys its
// thread-specific data, as Qt's own, on its way out (slowly here): the wait
// ends only once it has left.
TEST(QtThreads, TheWaitEndsOnceThePoolsThreadsHaveLeft)
{
  pthread_key_t key;
  ASSERT_EQ(::pthread_key_create(&key,
                                 [](void *) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                   left = true;
                                 }),
            0);
  {
    TWaitForQtThreads wait;
    QThreadPool::globalInstance()->start([key] { ::pthread_setspecific(key, &left); });
    QThreadPool::globalInstance()->waitForDone();  // as the application does as it goes
  }
  EXPECT_TRUE(left);
  ::pthread_key_delete(key);
}

}  // namespace
}  // namespace qiv
