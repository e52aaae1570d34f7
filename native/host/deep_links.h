#pragma once
// Links of the "jotterbox" scheme: the strict check, and their delivery to
// the page, queued until the page reports that it is ready.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "native/host/app.h"

namespace jb::host {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMaxPendingDeepLinks = 32;
inline constexpr std::chrono::seconds kReadinessWindow{10};

// The accepted link (the input unchanged), or nullopt. Pure.
std::optional<std::string> validate_deep_link(std::string_view text);

// Delivers, queues or drops one accepted link. Main thread.
void emit_or_queue_deep_link(App& app, const std::string& link, SteadyTime now);

// Marks the page ready and delivers the queued links in arrival order.
// Error: "Runtime state lock poisoned" (nothing changes).
tl::expected<void, std::string> frontend_ready(App& app);

// The readiness watchdog's work once its 10 seconds have passed: drops the
// queue unless the page became ready. Any thread.
void readiness_watchdog_expired(RuntimeState& state);

// Handles the arguments of a launch: every argument after the program path
// that is an accepted link is delivered or queued, in order.
void deliver_launch_arguments(App& app, int argc, const char* const* argv, SteadyTime now);

}  // namespace jb::host
