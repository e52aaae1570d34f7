/*
 * Tests link validation against a table of accepted and refused links and at the byte limit. It
 * then tests delivery through a FakeApp, whose recorded calls show what was emitted. The delivery
 * fixture passes time explicitly and sets the readiness deadline itself, so each case can place
 * links before, at or after it. Watchdog expiry is called directly rather than waited for, and
 * stderr is captured to check the log lines.
 */
#include "native/host/deep_links.h"

#include <gtest/gtest.h>

#include "native/host/fake_app.h"
#include "native/test/temp_dir.h"

namespace jb::host {
namespace {

TEST(ValidateDeepLink, AcceptsAndRefusesByTheRules) {
  // 64 is the longest identifier length accepted and 65 the shortest refused.
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  const struct {
    std::string link;
    bool accepted;
  } cases[] = {
      {"jotterbox://new", true},
      {"jotterbox://note/aZ09_-xY", true},
      {"jotterbox://n%65w", true},
      {"jotterbox://%6E%65%77", true},
      {"jotterbox://note/" + id64, true},
      {"jotterbox://note/ab%2Dcd", true},  // an encoded hyphen decodes to an allowed character
      {"jotterbox://", false},
      {"jotterbox://new/", false},
      {"jotterbox://NEW", false},
      {"JOTTERBOX://new", false},
      {"jotterbox:/new", false},
      {"jotterbox://note/", false},
      {"jotterbox://note/" + id65, false},
      {"jotterbox://note/a b", false},
      {"jotterbox://note/a%2Fb", false},
      {"jotterbox://note/abc?x=1", false},
      {"jotterbox://note/%zz", false},
      {"jotterbox://note/a%4", false},
      {"jotterbox://note/a%", false},
      {"jotterbox://note/caf%C3%A9", false},  // 0x80 and more decode to non-ASCII characters
      {"jotterbox://note/%80", false},
      {"jotterbox://no", false},
      {"jotterbox://notes", false},
      {"jotterbox://note", false},
      {"xjotterbox://new", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_deep_link(c.link);
    EXPECT_EQ(result.has_value(), c.accepted) << c.link;
    if (result) {
      EXPECT_EQ(*result, c.link);  // delivered unchanged, never decoded
    }
  }
}

TEST(ValidateDeepLink, LongLinks) {
  // The longest acceptable link spells "note/" and a 64-character identifier
  // entirely in percent escapes; anything near the byte limit decodes to
  // something too long and is refused either way.
  std::string encoded = "jotterbox://%6E%6F%74%65%2F";
  for (int i = 0; i < 64; ++i) encoded += "%41";
  // This link is 219 bytes and decodes to "note/" plus 64 'A's, which is 69 bytes, the longest
  // decoded form accepted.
  EXPECT_EQ(validate_deep_link(encoded), encoded);
  std::string at_limit = "jotterbox://note/";
  at_limit += std::string(2048 - at_limit.size(), 'a');
  ASSERT_EQ(at_limit.size(), 2048u);
  // This link is within the byte limit, but its 2036 decoded bytes exceed 69. The link one byte
  // longer is refused by the raw limit instead.
  EXPECT_FALSE(validate_deep_link(at_limit));
  EXPECT_FALSE(validate_deep_link(at_limit + "a"));
}

class DeepLinkDelivery : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::FakeApp app_{dir_.path()};
  SteadyTime start_ = std::chrono::steady_clock::now();

  // Sets the deadline as if the window had begun at start_, so the test does not depend on when
  // the first link arrives.
  void begin_waiting() {
    ASSERT_TRUE(app_.state().with_lock([&](RuntimeStateInner& inner) {
      inner.frontend_ready_deadline = start_ + kReadinessWindow;
    }));
  }
  // Reads the queue length under the same lock the delivery code uses.
  std::size_t queued() {
    return app_.state().with_lock([](RuntimeStateInner& inner) { return inner.pending_deep_links.size(); }).value();
  }
};

TEST_F(DeepLinkDelivery, WaitingQueuesAndReadinessDeliversInOrder) {
  begin_waiting();
  emit_or_queue_deep_link(app_, "jotterbox://new", start_);
  emit_or_queue_deep_link(app_, "jotterbox://note/a", start_ + std::chrono::seconds(3));
  emit_or_queue_deep_link(app_, "jotterbox://note/b", start_ + kReadinessWindow);  // the deadline itself still counts
  EXPECT_TRUE(app_.calls.empty());
  // frontend_ready drains the three queued links in the order they arrived.
  ASSERT_TRUE(frontend_ready(app_));
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"emit deep-link-received \"jotterbox://new\"",
                                                  "emit deep-link-received \"jotterbox://note/a\"",
                                                  "emit deep-link-received \"jotterbox://note/b\""}));
  // Ready: later links go out at once; a second frontend_ready delivers nothing.
  app_.calls.clear();
  ASSERT_TRUE(frontend_ready(app_));
  EXPECT_TRUE(app_.calls.empty());
  // An hour later is long past the deadline, but because the page is ready the link goes out at
  // once.
  emit_or_queue_deep_link(app_, "jotterbox://note/c", start_ + std::chrono::hours(1));
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"emit deep-link-received \"jotterbox://note/c\""}));
}

TEST_F(DeepLinkDelivery, FortyLinksKeepTheLastThirtyTwo) {
  begin_waiting();
  // Each link after the 32nd drops the oldest one, so n0 to n7 are gone.
  for (int i = 0; i < 40; ++i) emit_or_queue_deep_link(app_, "jotterbox://note/n" + std::to_string(i), start_);
  EXPECT_EQ(queued(), 32u);
  ASSERT_TRUE(frontend_ready(app_));
  ASSERT_EQ(app_.calls.size(), 32u);
  EXPECT_EQ(app_.calls.front(), "emit deep-link-received \"jotterbox://note/n8\"");
  EXPECT_EQ(app_.calls.back(), "emit deep-link-received \"jotterbox://note/n39\"");
}

TEST_F(DeepLinkDelivery, WatchdogDropsTheQueueThenLateLinksAreDroppedUntilReady) {
  begin_waiting();
  emit_or_queue_deep_link(app_, "jotterbox://new", start_);
  testing::internal::CaptureStderr();
  readiness_watchdog_expired(app_.state());
  // After the watchdog has run, the timed-out flag refuses this link, so the log shows the shorter
  // message with no dropped count.
  emit_or_queue_deep_link(app_, "jotterbox://note/late", start_ + std::chrono::seconds(11));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "[deep-link] frontend not ready after 10s, dropped 1 queued deep link(s)\n"
            "[deep-link] frontend not ready, dropping deep link after timeout window\n");
  EXPECT_EQ(queued(), 0u);

  // Readiness clears the timed-out flag, so the link at 20 seconds is emitted.
  ASSERT_TRUE(frontend_ready(app_));
  EXPECT_TRUE(app_.calls.empty());  // nothing old is delivered
  emit_or_queue_deep_link(app_, "jotterbox://new", start_ + std::chrono::seconds(20));
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"emit deep-link-received \"jotterbox://new\""}));
}

TEST_F(DeepLinkDelivery, ALinkAfterTheDeadlineDropsTheQueueAndItself) {
  begin_waiting();
  emit_or_queue_deep_link(app_, "jotterbox://note/a", start_);
  emit_or_queue_deep_link(app_, "jotterbox://note/b", start_);
  testing::internal::CaptureStderr();
  // One millisecond past the deadline drops both queued links and this one.
  emit_or_queue_deep_link(app_, "jotterbox://note/c", start_ + kReadinessWindow + std::chrono::milliseconds(1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[deep-link] frontend readiness timeout exceeded, dropping incoming deep link (2 dropped)\n");
  testing::internal::CaptureStderr();
  readiness_watchdog_expired(app_.state());  // nothing left: no line
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(frontend_ready(app_));
  EXPECT_TRUE(app_.calls.empty());
}

TEST_F(DeepLinkDelivery, WatchdogAfterReadinessOnlyClearsTheDeadline) {
  begin_waiting();
  ASSERT_TRUE(frontend_ready(app_));
  // The watchdog finds the page ready and only clears the deadline, so a link five minutes later
  // is still emitted.
  readiness_watchdog_expired(app_.state());
  emit_or_queue_deep_link(app_, "jotterbox://new", start_ + std::chrono::minutes(5));
  EXPECT_EQ(app_.calls.size(), 1u);
}

TEST_F(DeepLinkDelivery, LaunchArgumentsSkipTheProgramAndOptions) {
  begin_waiting();
  const char* argv[] = {"jotter-box", "--automation", "jotterbox://new", "not a link", "jotterbox://note/x"};
  // The program path is skipped, and "--automation" and "not a link" fail validation, which leaves
  // two links queued.
  deliver_launch_arguments(app_, 5, argv, start_);
  EXPECT_EQ(queued(), 2u);
}

TEST_F(DeepLinkDelivery, APoisonedLockDropsLinksAndFailsReadiness) {
  // Throwing inside with_lock leaves the state lock poisoned for the rest of the test.
  EXPECT_THROW(app_.state().with_lock([](RuntimeStateInner&) { throw std::runtime_error("x"); }), std::runtime_error);
  emit_or_queue_deep_link(app_, "jotterbox://new", start_);
  // With the lock poisoned, the earlier link was dropped without any emit, and readiness reports
  // the error.
  EXPECT_EQ(frontend_ready(app_).error(), "Runtime state lock poisoned");
  EXPECT_TRUE(app_.calls.empty());
}

}  // namespace
}  // namespace jb::host
