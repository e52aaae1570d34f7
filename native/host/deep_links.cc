/*
 * Checks links of the jotterbox scheme and hands accepted ones to the page through the App's event
 * channel. validate_deep_link percent-decodes the part after the prefix, accepts only "new" or
 * "note/" followed by a 1 to 64 character identifier, and returns the raw text. The delivery
 * functions share RuntimeStateInner under the state lock: emit_or_queue_deep_link emits, queues or
 * drops a link; frontend_ready drains the queue in order; readiness_watchdog_expired drops the
 * queue once the window has passed. Events are emitted only after the lock is released.
 */
#include "native/host/deep_links.h"

#include <vector>

#include "native/common/log.h"

namespace jb::host {
namespace {

constexpr std::string_view kPrefix = "jotterbox://";
constexpr std::size_t kMaxLinkBytes = 2048;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX into the character U+00XX (UTF-8 encoded, so values of 0x80
// and more become two bytes); every other character is kept.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters. In "a%4" the '%' is at i=1 in a string of size 3, so
    // i+2 is 3 and decoding fails instead of reading past the end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const unsigned value = static_cast<unsigned>(high * 16 + low);
    // Values from 0x80 up become two bytes that is_identifier_char never accepts, so an escape
    // such as %80 can only make a link fail.
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
    i += 2;
  }
  return out;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::optional<std::string> validate_deep_link(std::string_view text) {
  // The byte limit applies to the raw text before decoding, so a 2049-byte link is refused even if
  // it would decode to something short.
  if (text.size() > kMaxLinkBytes || text.size() < kPrefix.size() || !text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view remainder = text.substr(kPrefix.size());
  if (remainder.empty()) return std::nullopt;
  const auto decoded = percent_decode(remainder);
  if (!decoded) return std::nullopt;
  const std::size_t length = decoded->size();
  // This compares the decoded text, so "n%65w" counts as "new". The function still returns the
  // original, undecoded text.
  if (length == 3) {
    if (*decoded != "new") return std::nullopt;
    return std::string(text);
  }
  if (length < 5) return std::nullopt;
  // The five bytes of "note/" plus an identifier of 1 to 64 characters give 6 to 69 decoded bytes.
  if (!decoded->starts_with("note/") || length < 6 || length > 69) return std::nullopt;
  for (std::size_t i = 5; i < length; ++i) {
    if (!is_identifier_char((*decoded)[i])) return std::nullopt;
  }
  return std::string(text);
}

void emit_or_queue_deep_link(App& app, const std::string& link, SteadyTime now) {
  enum class Outcome { kEmit, kQueued, kDropped };
  const auto outcome = app.state().with_lock([&](RuntimeStateInner& inner) {
    if (inner.frontend_ready) return Outcome::kEmit;
    if (inner.frontend_timed_out) {
      log_line("deep-link", "frontend not ready, dropping deep link after timeout window");
      return Outcome::kDropped;
    }
    // The deadline starts with the first link that finds the page not ready, unless it was already
    // set.
    if (!inner.frontend_ready_deadline) inner.frontend_ready_deadline = now + kReadinessWindow;
    // A link that arrives exactly at the deadline is still queued. When 32 links are waiting, the
    // oldest is dropped to make room, so 40 links leave the last 32.
    if (now <= *inner.frontend_ready_deadline) {
      if (inner.pending_deep_links.size() >= kMaxPendingDeepLinks) inner.pending_deep_links.pop_front();
      inner.pending_deep_links.push_back(link);
      return Outcome::kQueued;
    }
    // Past the deadline, the whole queue and this link are dropped and timed_out is set. Every
    // later link then takes the early kDropped path until frontend_ready clears the flag.
    const std::size_t dropped = inner.pending_deep_links.size();
    inner.pending_deep_links.clear();
    inner.frontend_ready_deadline.reset();
    inner.frontend_timed_out = true;
    log_line("deep-link", "frontend readiness timeout exceeded, dropping incoming deep link (" +
                              std::to_string(dropped) + " dropped)");
    return Outcome::kDropped;
  });
  // A poisoned lock drops the link silently.
  if (outcome && *outcome == Outcome::kEmit) app.emit("deep-link-received", link);
}

tl::expected<void, std::string> frontend_ready(App& app) {
  auto taken = app.state().with_lock([](RuntimeStateInner& inner) {
    // Clearing frontend_timed_out here is what lets links be delivered again after a timeout.
    inner.frontend_ready = true;
    inner.frontend_timed_out = false;
    inner.frontend_ready_deadline.reset();
    // The links are copied out under the lock and emitted in arrival order after the lock is
    // released.
    std::vector<std::string> links(inner.pending_deep_links.begin(), inner.pending_deep_links.end());
    inner.pending_deep_links.clear();
    return links;
  });
  if (!taken) return tl::unexpected(std::string(kLockPoisonedMessage));
  for (const auto& link : *taken) app.emit("deep-link-received", link);
  return {};
}

void readiness_watchdog_expired(RuntimeState& state) {
  (void)state.with_lock([](RuntimeStateInner& inner) {
    // Once the page is ready, the watchdog only clears the deadline and leaves the queue and flags
    // as they are.
    if (inner.frontend_ready) {
      inner.frontend_ready_deadline.reset();
      return;
    }
    const std::size_t dropped = inner.pending_deep_links.size();
    inner.pending_deep_links.clear();
    inner.frontend_ready_deadline.reset();
    inner.frontend_timed_out = true;
    // Nothing is logged when the queue is already empty, for example after a late link has dropped
    // it.
    if (dropped > 0) {
      log_line("deep-link", "frontend not ready after " + std::to_string(kReadinessWindow.count()) + "s, dropped " +
                                std::to_string(dropped) + " queued deep link(s)");
    }
  });
}

void deliver_launch_arguments(App& app, int argc, const char* const* argv, SteadyTime now) {
  // The loop starts at 1 to skip the program path. Arguments that fail validation, such as
  // options, are ignored.
  for (int i = 1; i < argc; ++i) {
    if (auto link = validate_deep_link(argv[i])) emit_or_queue_deep_link(app, *link, now);
  }
}

}  // namespace jb::host
