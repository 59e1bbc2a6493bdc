/*
 * Runs each job given to Run on one worker thread: Run publishes a pointer to the job under the
 * mutex and sleeps until the worker clears it, while the destructor sets quit_ and joins.
 */
#include "DeliveryThread.h"

DeliveryThread::DeliveryThread() : thread_([this] { Loop(); }) {}

DeliveryThread::~DeliveryThread() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DeliveryThread::Run(const std::function<void()>& job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return job_ == nullptr; });  // another caller's job
  job_ = &job;
  changed_.notify_all();
  changed_.wait(lock, [&] { return job_ != &job; });
}

void DeliveryThread::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return job_ != nullptr || quit_; });
    // Returns only when no job is pending, so a published job still runs before quit.
    if (job_ == nullptr) return;
    const std::function<void()>& job = *job_;
    lock.unlock();
    job();
    lock.lock();
    job_ = nullptr;
    changed_.notify_all();
  }
}
