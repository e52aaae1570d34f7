/*
 * Drives run_setup with recording fakes and a temporary data directory, then checks the order of
 * the calls, which steps the config switches skip, how tray and hotkey failures land in
 * RuntimeState, which failures are fatal, and that a poisoned lock does not stop start-up.
 */
#include "native/host/setup.h"

#include <gtest/gtest.h>

#include "native/test/temp_dir.h"

namespace jb::host {
namespace {

// Services that record the order in which set-up calls them.
struct Recorder {
  std::vector<std::string> calls;
  // A default-constructed expected<void> holds success, so every step succeeds unless a test sets
  // an error.
  StepResult menu_result;
  StepResult tray_result;
  StepResult hotkey_result;

  SetupServices services() {
    SetupServices s;
    s.start_readiness_watchdog = [this](RuntimeState&) { calls.push_back("watchdog"); };
    s.create_menu = [this] { calls.push_back("menu"); return menu_result; };
    s.create_tray = [this] { calls.push_back("tray"); return tray_result; };
    s.apply_hotkey = [this](const std::string& shortcut) { calls.push_back("hotkey " + shortcut); return hotkey_result; };
    s.persist_hotkey_disabled = [this](const std::string& error) { calls.push_back("persist " + error); };
    s.attach_close_handler = [this] { calls.push_back("close"); };
    s.listen_for_deep_links = [this] { calls.push_back("deep-links"); };
    s.start_updater = [this](const std::string& channel) { calls.push_back("updater " + channel); };
    return s;
  }
};

DataDirResolver fixed(const std::filesystem::path& dir) {
  return [dir] { return tl::expected<std::filesystem::path, std::string>(dir); };
}

TEST(Setup, RunsTheStepsInOrderAndCreatesTheDataDirectory) {
  test::TempDir temp;
  // Parents that do not exist yet show that run_setup creates the whole chain.
  const auto dir = temp.path() / "missing" / "parents" / "io.jotterbox.desktop";
  RuntimeState state;
  Recorder recorder;
  ASSERT_EQ(run_setup(state, fixed(dir), recorder.services()).value(), dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // The directory starts empty, so the expected shortcut and channel are what AppConfig::load
  // yields without a saved config.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"watchdog", "menu", "tray", "hotkey CmdOrCtrl+Shift+L", "close",
                                                      "deep-links", "updater stable"}));
  ASSERT_TRUE(state.with_lock([](RuntimeStateInner& inner) {
    EXPECT_FALSE(inner.frontend_ready);
    EXPECT_TRUE(inner.frontend_ready_deadline.has_value());
    EXPECT_TRUE(inner.tray_available);
    EXPECT_TRUE(inner.hotkey_available);
  }));
}

TEST(Setup, DisabledServicesAreSkippedAndStillReportAvailable) {
  test::TempDir temp;
  AppConfig config;
  config.tray_enabled = false;
  config.hotkey_enabled = false;
  config.updater_enabled = false;
  // A false result from save counts as success here; the file must exist before run_setup loads
  // the config.
  ASSERT_FALSE(AppConfig::save(config, temp.path()));
  RuntimeState state;
  Recorder recorder;
  ASSERT_TRUE(run_setup(state, fixed(temp.path()), recorder.services()));
  // Tray, hotkey and updater are absent from the calls, while tray_available stays true because
  // skipping a step is not a failure.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"watchdog", "menu", "close", "deep-links"}));
  ASSERT_TRUE(state.with_lock([](RuntimeStateInner& inner) {
    EXPECT_TRUE(inner.tray_available);
    EXPECT_FALSE(inner.tray_error.has_value());
  }));
}

TEST(Setup, TrayAndHotkeyFailuresAreRecordedAndStartUpContinues) {
  test::TempDir temp;
  RuntimeState state;
  Recorder recorder;
  recorder.tray_result = tl::unexpected(std::string("no status area"));
  recorder.hotkey_result = tl::unexpected(std::string("taken"));
  ASSERT_TRUE(run_setup(state, fixed(temp.path()), recorder.services()));
  EXPECT_EQ(recorder.calls.back(), "updater stable");
  // The hotkey error text reaches persist_hotkey_disabled, and the updater still runs last despite
  // both failures.
  EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "persist taken"), recorder.calls.end());
  ASSERT_TRUE(state.with_lock([](RuntimeStateInner& inner) {
    EXPECT_FALSE(inner.tray_available);
    EXPECT_EQ(inner.tray_error, "no status area");
    EXPECT_FALSE(inner.hotkey_available);
    EXPECT_EQ(inner.hotkey_error, "taken");
  }));
}

TEST(Setup, DataDirectoryAndMenuFailuresAreFatal) {
  test::TempDir temp;
  RuntimeState state;
  Recorder recorder;
  const DataDirResolver unresolvable = [] {
    return tl::expected<std::filesystem::path, std::string>(tl::unexpected(std::string("no home")));
  };
  EXPECT_EQ(run_setup(state, unresolvable, recorder.services()).error(), "no home");
  // A resolver error returns before the state is touched or any service runs, so the recorder
  // stays empty.
  EXPECT_TRUE(recorder.calls.empty());

  recorder.menu_result = tl::unexpected(std::string("menu broke"));
  EXPECT_EQ(run_setup(state, fixed(temp.path()), recorder.services()).error(), "menu broke");
  // The same recorder is reused with calls still empty; a menu error stops run_setup right after
  // the watchdog has already started.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"watchdog", "menu"}));
}

TEST(Setup, APoisonedLockSkipsTheStateWritesWithoutFailing) {
  test::TempDir temp;
  RuntimeState state;
  EXPECT_THROW(state.with_lock([](RuntimeStateInner&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  // The throwing holder poisoned the lock, so later with_lock calls return LockPoisoned without
  // running their function, including every one of run_setup's state writes.
  EXPECT_FALSE(state.with_lock([](RuntimeStateInner&) {}));
  Recorder recorder;
  recorder.tray_result = tl::unexpected(std::string("no status area"));
  // run_setup discards the with_lock results, so a tray failure it cannot record still leaves the
  // overall result a success.
  EXPECT_TRUE(run_setup(state, fixed(temp.path()), recorder.services()));
}

}  // namespace
}  // namespace jb::host
