/*
 * Implements TSyncChannel. Call and Post put a step on a queue guarded by mutex_ and ask, through
 * a queued invocation, for RunPending to run in the channel's thread. RunPending takes the steps
 * in order, marks each one done and wakes the waiting callers. Close drops the queued steps and
 * releases every waiter.
 */
#include "qiv/qivscope/window/synccall.h"

#include <QMetaObject>

namespace qiv {

TSyncChannel::TSyncChannel(QObject *parent) : QObject(parent) {}

// Closing on destruction releases any worker still waiting in Call.
TSyncChannel::~TSyncChannel() { Close(); }

bool TSyncChannel::Queue(const std::shared_ptr<TPending> &pending)
{
  if (closed_)
    return false;
  pending_.push_back(pending);
  // Each queued step posts one invocation. One RunPending may run several steps, and later
  // invocations then find the queue empty and return.
  QMetaObject::invokeMethod(this, &TSyncChannel::RunPending, Qt::QueuedConnection);
  return true;
}

bool TSyncChannel::Call(std::function<void()> step)
{
  auto pending = std::make_shared<TPending>();
  pending->step = std::move(step);
  std::unique_lock lock(mutex_);
  if (!Queue(pending))
    return false;
  // Waits until this step has run or the channel is closed. Returning done means a close that came
  // first gives false.
  answered_.wait(lock, [&] { return pending->done || closed_; });
  return pending->done;
}

bool TSyncChannel::Post(std::function<void()> step)
{
  auto pending = std::make_shared<TPending>();
  pending->step = std::move(step);
  std::lock_guard lock(mutex_);
  return Queue(pending);
}

void TSyncChannel::Close()
{
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
  }
  answered_.notify_all();
}

void TSyncChannel::RunPending()
{
  for (;;) {
    std::shared_ptr<TPending> next;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty())
        return;
      next = pending_.front();
      pending_.pop_front();
    }
    // The step runs without the lock, so a step that itself calls Post does not block on mutex_.
    next->step();
    {
      std::lock_guard lock(mutex_);
      // done is set under the lock, so the waiter's predicate sees it.
      next->done = true;
    }
    answered_.notify_all();
  }
}

}  // namespace qiv
