#pragma once
// The thread "store": runs posted tasks one at a time, in the order they were
// posted, away from the main thread. The database and everything that
// touches it live on this thread.
//
// Thread-safe: any thread may post. The destructor stops the thread after the
// task that is running (tasks still queued are dropped) and joins it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace jb::store {

class StoreThread {
 public:
  StoreThread();
  ~StoreThread();
  StoreThread(const StoreThread&) = delete;
  StoreThread& operator=(const StoreThread&) = delete;

  void post(std::function<void()> task);

  // Asks the thread to stop after the task that is running; queued tasks are
  // dropped. Returns at once (the destructor joins).
  void request_stop() { thread_.request_stop(); }

  // True when called from the store thread itself.
  bool is_current() const;

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;  // guards tasks_
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> tasks_;
  std::jthread thread_;  // last member: starts after the queue exists
};

}  // namespace jb::store
