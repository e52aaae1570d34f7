#pragma once
// RuntimeState: the host's only in-memory state shared between the main
// thread and its background tasks, one mutex around RuntimeStateInner.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include <tl/expected.hpp>

namespace jb::host {

struct RuntimeStateInner {
  std::deque<std::string> pending_deep_links;  // at most 32 entries
  bool frontend_ready = false;
  std::optional<std::chrono::steady_clock::time_point> frontend_ready_deadline;
  bool frontend_timed_out = false;
  bool tray_available = true;
  std::optional<std::string> tray_error;  // present only when !tray_available
  bool hotkey_available = true;
  std::optional<std::string> hotkey_error;  // present only when !hotkey_available
};

struct LockPoisoned {};

inline constexpr const char* kLockPoisonedMessage = "Runtime state lock poisoned";

class RuntimeState {
 public:
  // Runs fn(inner) with the mutex held and returns its result. A holder that
  // throws marks the lock poisoned (the exception propagates); from then on
  // fn is not run and LockPoisoned is returned. Never emit events or wait
  // inside fn.
  template <class F>
  auto with_lock(F&& fn) -> tl::expected<std::invoke_result_t<F, RuntimeStateInner&>, LockPoisoned> {
    using R = std::invoke_result_t<F, RuntimeStateInner&>;
    std::lock_guard lock(mutex_);
    if (poisoned_) return tl::unexpected(LockPoisoned{});
    try {
      if constexpr (std::is_void_v<R>) {
        fn(inner_);
        return {};
      } else {
        return fn(inner_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;  // guards poisoned_ and inner_
  bool poisoned_ = false;
  RuntimeStateInner inner_;
};

}  // namespace jb::host
