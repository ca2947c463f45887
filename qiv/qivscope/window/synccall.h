// Synchronised calls: a worker thread has a step run in the GUI thread and
// waits until it ran, the way a blocking queued call does; or it posts the
// step and goes on at once. Steps run in the order they were given, waited
// for or not. Unlike a bare blocking queued call, the channel can be closed:
// a worker then never waits for a GUI thread that is itself waiting for the
// worker to end, so stopping a worker can never deadlock, and steps queued
// before the close are dropped without running.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qiv {

class TSyncChannel : public QObject {
  Q_OBJECT

public:
  // Steps run in the thread of this object (the GUI thread).
  explicit TSyncChannel(QObject *parent = nullptr);
  ~TSyncChannel() override;

  // From a worker: runs step in the GUI thread and waits until it has run.
  // False, with the step not run, when the channel is or gets closed.
  bool Call(std::function<void()> step);
  // From a worker: queues step to run in the GUI thread after every step
  // given before it, without waiting. False when the channel is closed.
  bool Post(std::function<void()> step);

  // From the GUI thread: every waiting worker returns false at once, and so
  // does every later Call.
  void Close();

private:
  struct TPending {
    std::function<void()> step;
    bool done = false;
  };

  // Queues step; the caller holds mutex_. False when the channel is closed.
  bool Queue(const std::shared_ptr<TPending> &pending);
  void RunPending();

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<TPending>> pending_;
  bool closed_ = false;
};

}  // namespace qiv
