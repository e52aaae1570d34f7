/*
 * Runs one background thread that takes posted tasks from a mutex-guarded deque and runs each
 * outside the lock, so a running task can post further tasks without deadlocking.
 */
#include "native/store/worker/store_thread.h"

#include <pthread.h>

namespace jb::store {

StoreThread::StoreThread() : thread_([this](std::stop_token stop) { run(stop); }) {}

StoreThread::~StoreThread() {
  thread_.request_stop();
  // jthread's destructor joins; the wait below wakes on the stop request.
}

void StoreThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool StoreThread::is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

void StoreThread::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "store");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return !tasks_.empty(); });
      // The stop-aware wait also returns on a stop request while tasks are still queued, so those
      // tasks are dropped instead of run.
      if (stop.stop_requested()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace jb::store
