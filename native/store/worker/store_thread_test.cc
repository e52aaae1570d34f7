#include "native/store/worker/store_thread.h"

#include <atomic>
#include <future>
#include <vector>

#include <gtest/gtest.h>

namespace jb::store {
namespace {

TEST(StoreThread, RunsTasksInPostingOrderOnItsOwnThread) {
  std::vector<int> order;  // touched only on the store thread until the future is ready
  std::promise<void> done;
  {
    StoreThread thread;
    EXPECT_FALSE(thread.is_current());
    // Posted from several threads: each poster's tasks keep their order.
    std::thread a([&] {
      for (int i = 0; i < 100; ++i) thread.post([&, i] { order.push_back(i); });
    });
    a.join();
    thread.post([&] {
      EXPECT_TRUE(thread.is_current());
      done.set_value();
    });
    done.get_future().wait();
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(StoreThread, StopsAfterTheRunningTask) {
  std::atomic<int> ran{0};
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    StoreThread thread;
    thread.post([&] {
      started.set_value();
      released.wait();
      ++ran;
    });
    thread.post([&] { ++ran; });  // queued behind the running task: dropped
    started.get_future().wait();
    thread.request_stop();
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace jb::store
