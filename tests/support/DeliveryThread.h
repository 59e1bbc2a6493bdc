#pragma once
// A thread that runs jobs one at a time, each caller waiting until its job has
// returned: the driver thread of a scripted back end, on which its callbacks
// run as on a real back end's own thread.
//
// Threads: Run may be called from any thread, never from a job; the thread
// starts with the object and is joined by its destructor.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DeliveryThread {
 public:
  DeliveryThread();
  ~DeliveryThread();
  DeliveryThread(const DeliveryThread&) = delete;
  DeliveryThread& operator=(const DeliveryThread&) = delete;

  void Run(const std::function<void()>& job);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;  // a job came, went, or quit
  const std::function<void()>* job_ = nullptr;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the above exist
};
