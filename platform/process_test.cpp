#include "platform/process.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qiv::platform {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> left{false};

// A detached thread that was let go still destroys its thread-specific data
// before it leaves (as Qt's threads free their own data): the wait for its
// name ends only once that is done. A thread that stays is not waited for
// beyond the time given.
TEST(Threads, AWaitForNamedThreadsEndsOnceTheyHaveLeft)
{
  pthread_key_t key;
  ASSERT_EQ(::pthread_key_create(&key,
                                 [](void *) {
                                   std::this_thread::sleep_for(100ms);  // a slow way out
                                   left = true;
                                 }),
            0);
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool named = false, go = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, key] {
    ::pthread_setname_np(::pthread_self(), "qiv leaver");
    ::pthread_setspecific(key, &left);
    std::unique_lock lock(shared->mutex);
    shared->named = true;
    shared->changed.notify_all();
    shared->changed.wait(lock, [&] { return shared->go; });
  }).detach();
  {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->named; });
  }
  EXPECT_FALSE(WaitForThreadsNamed({"other", "qiv leaver"}, 50ms));
  {
    std::lock_guard lock(shared->mutex);
    shared->go = true;
  }
  shared->changed.notify_all();
  EXPECT_TRUE(WaitForThreadsNamed({"other", "qiv leaver"}, 60s));
  EXPECT_TRUE(left);
  EXPECT_TRUE(WaitForThreadsNamed({"no such thread"}, 0ms));
  ::pthread_key_delete(key);
}

}  // namespace
}  // namespace qiv::platform
