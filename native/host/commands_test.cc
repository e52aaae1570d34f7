/*
 * Drives run_command through a FakeApp in a temporary directory. Each test compares the exact
 * reply text the page receives and the list of calls the fake records, so it checks both the
 * answer and the side effects. Later tests call the hotkey, deep-link, menu and tray functions
 * directly. Those tests check only the recorded calls and the stored hotkey state.
 */
#include "native/host/commands.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "native/host/deep_links.h"
#include "native/host/fake_app.h"
#include "native/host/hotkey.h"
#include "native/host/menu.h"
#include "native/host/paths.h"
#include "native/host/tray.h"
#include "native/test/temp_dir.h"

namespace jb::host {
namespace {

class HostCommands : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // The data directory lies inside the temporary directory but is not created, so a test can tell
  // whether any command wrote to it.
  test::FakeApp app_{dir_.path() / "data"};
  CommandTable extra_;

  // The reply's JSON text, as the page receives it.
  std::string call(std::string_view name, const char* args = "{}") {
    // The args text is parsed here, so a test can pass JSON source such as "[]" to reach the
    // object check.
    return ChannelRouter::encode_reply(run_command(app_, extra_, name, Json::parse(args)));
  }
  // value() throws when the stored hotkey config cannot be read, which fails the test.
  HotkeyConfig stored_hotkey() { return get_hotkey_config(app_).value(); }
};

TEST_F(HostCommands, RuntimeStatusKeepsItsKeyOrder) {
  // By default both features are available with null errors. The keys keep the order
  // runtime_status sets.
  EXPECT_EQ(call("get_runtime_status"),
            R"({"ok":true,"value":{"tray_available":true,"hotkey_available":true,"tray_error":null,"hotkey_error":null}})");
  // Only the hotkey fields change; the tray fields keep their values.
  set_hotkey_runtime_status(app_, false, "Hotkey register failed: taken");
  EXPECT_EQ(call("get_runtime_status"),
            R"({"ok":true,"value":{"tray_available":true,"hotkey_available":false,"tray_error":null,"hotkey_error":"Hotkey register failed: taken"}})");
}

// Names are compared exactly, so a changed case or a trailing space misses. Decode errors name the
// first bad or missing field, and in every case the command never runs.
TEST_F(HostCommands, NamesAreExactAndArgumentsAreCheckedBeforeRunning) {
  const struct {
    const char* name;
    const char* args;
    const char* reply;
  } cases[] = {
      {"Get_Config", "{}", R"({"ok":false,"error":"Unknown command: Get_Config"})"},
      {"get_config ", "{}", R"({"ok":false,"error":"Unknown command: get_config "})"},
      {"set_config", "{}", R"({"ok":false,"error":"Invalid arguments for set_config: missing key `config`"})"},
      {"set_config", R"({"config":{"tray_enabled":"no"}})",
       R"({"ok":false,"error":"Invalid arguments for set_config: `config`: invalid type for \"tray_enabled\": expected a boolean"})"},
      {"set_hotkey_config", R"({"config":{"shortcut":"Alt+Space"}})",
       R"({"ok":false,"error":"Invalid arguments for set_hotkey_config: `config`: missing field `enabled`"})"},
      {"set_hotkey_config", R"({"config":{"enabled":true}})",
       R"({"ok":false,"error":"Invalid arguments for set_hotkey_config: `config`: missing field `shortcut`"})"},
      {"get_config", "[]", R"({"ok":false,"error":"Invalid arguments for get_config: expected an object of named arguments"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.reply) << c.name << " " << c.args;
  // Because nothing ran, the data directory was never created and the fake recorded no calls.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data"));  // nothing ran
  EXPECT_TRUE(app_.calls.empty());
}

TEST_F(HostCommands, ConfigRoundTripsThroughTheCommands) {
  // With no file, get_config answers the defaults in the record's declared key order.
  EXPECT_EQ(call("get_config"),
            R"({"ok":true,"value":{"tray_enabled":true,"hotkey_enabled":true,"updater_enabled":true,"hotkey_shortcut":"CmdOrCtrl+Shift+L","minimize_to_tray_on_close":false,"update_channel":"stable","keychain_fallback_enabled":false}})");
  // Only two keys are given. The rest take the decoder's defaults, not the stored values, because
  // set_config writes the whole record.
  EXPECT_EQ(call("set_config", R"({"config":{"update_channel":"beta","tray_enabled":false}})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(call("get_config"),
            R"({"ok":true,"value":{"tray_enabled":false,"hotkey_enabled":true,"updater_enabled":true,"hotkey_shortcut":"CmdOrCtrl+Shift+L","minimize_to_tray_on_close":false,"update_channel":"beta","keychain_fallback_enabled":false}})");
  // set_config changes nothing at run time.
  EXPECT_TRUE(app_.calls.empty());
}

TEST_F(HostCommands, ExtraCommandsAndRestart) {
  extra_["keychain_status"] = [](const Json&) -> ChannelResult { return Json{{"available", true}}; };
  EXPECT_EQ(call("keychain_status"), R"({"ok":true,"value":{"available":true}})");
  EXPECT_EQ(call("restart_app"), R"({"ok":true,"value":null})");
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"restart"}));
}

// The three links are held until frontend_ready, which delivers them as three recorded calls. The
// second frontend_ready adds none, so each link goes out once.
TEST_F(HostCommands, FrontendReadyDeliversQueuedLinksOnce) {
  const auto now = std::chrono::steady_clock::now();
  for (const char* link : {"jotterbox://new", "jotterbox://note/a", "jotterbox://note/b"}) {
    emit_or_queue_deep_link(app_, link, now);
  }
  EXPECT_EQ(call("frontend_ready"), R"({"ok":true,"value":null})");
  EXPECT_EQ(app_.calls.size(), 3u);
  EXPECT_EQ(call("frontend_ready"), R"({"ok":true,"value":null})");
  EXPECT_EQ(app_.calls.size(), 3u);
}

TEST_F(HostCommands, HotkeyCommandsStoreRegisterAndRecord) {
  // Any other text registers L and is stored unchanged.
  EXPECT_EQ(call("set_hotkey_config", R"({"config":{"shortcut":"Alt+Space","enabled":true}})"), R"({"ok":true,"value":null})");
  // Each set unregisters the old hotkey before registering the new one.
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"unregister", "register L"}));
  EXPECT_EQ(call("get_hotkey_config"), R"({"ok":true,"value":{"shortcut":"Alt+Space","enabled":true}})");

  app_.calls.clear();
  call("set_hotkey_config", R"({"config":{"shortcut":"CmdOrCtrl+Shift+K","enabled":true}})");
  call("set_hotkey_config", R"({"config":{"shortcut":"cmdorctrl+shift+k","enabled":true}})");
  // The lower-case spelling registers L, not K, so shortcut text is recognized only with this
  // exact capitalization.
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"unregister", "register K", "unregister", "register L"}));

  // A refused combination: the error, the stored flag off, the text kept.
  app_.hotkey_refusal = "the combination is taken";
  EXPECT_EQ(call("set_hotkey_config", R"({"config":{"shortcut":"CmdOrCtrl+Shift+K","enabled":true}})"),
            R"({"ok":false,"error":"Hotkey register failed: the combination is taken"})");
  EXPECT_EQ(stored_hotkey(), (HotkeyConfig{"CmdOrCtrl+Shift+K", false}));
  // The refusal text also becomes hotkey_error in the runtime status, with hotkey_available false.
  EXPECT_EQ(call("get_runtime_status"),
            R"({"ok":true,"value":{"tray_available":true,"hotkey_available":false,"tray_error":null,"hotkey_error":"Hotkey register failed: the combination is taken"}})");

  // Disabling always succeeds and clears the error.
  app_.calls.clear();
  EXPECT_EQ(call("set_hotkey_config", R"({"config":{"shortcut":"x","enabled":false}})"), R"({"ok":true,"value":null})");
  // Only an unregister is recorded; the shortcut text "x" is never tried.
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"unregister"}));
  EXPECT_EQ(call("get_runtime_status"),
            R"({"ok":true,"value":{"tray_available":true,"hotkey_available":true,"tray_error":null,"hotkey_error":null}})");
}

TEST_F(HostCommands, ResumeReregistersOrDisables) {
  ASSERT_TRUE(create_dir_all(dir_.path() / "data"));
  // With the directory present, resume registers the stored hotkey again: unregister, then
  // register L.
  reapply_hotkey_on_resume(app_);
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"unregister", "register L"}));

  app_.hotkey_refusal = "no X11 display";
  // A failed re-register on resume is not returned to anyone. It is only written to standard
  // error, first as the failure and then as the config being disabled.
  testing::internal::CaptureStderr();
  reapply_hotkey_on_resume(app_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[hotkey] re-register failed on resume: Hotkey register failed: no X11 display\n"
            "[hotkey] disabled in config after register failure: Hotkey register failed: no X11 display\n");
  EXPECT_FALSE(stored_hotkey().enabled);

  app_.calls.clear();
  reapply_hotkey_on_resume(app_);  // disabled now: nothing is registered
  EXPECT_TRUE(app_.calls.empty());
}

TEST_F(HostCommands, HotkeyPressBringsTheWindowForwardThenEmits) {
  on_hotkey_pressed(app_);
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"forward", "emit quick-capture"}));
  // With no window, a hotkey press does nothing at all: no forward and no event.
  app_.window = false;
  app_.calls.clear();
  on_hotkey_pressed(app_);
  EXPECT_TRUE(app_.calls.empty());
}

// Menu ids map to page events or to opening the documentation page, with docs and support opening
// the same address. open, quick_note, quit and unknown record nothing from the application menu.
TEST_F(HostCommands, MenuAndTrayActions) {
  for (const char* id : {"new_note", "export", "preferences", "toggle_sidebar", "reload", "check_update", "docs",
                         "support", "open", "quick_note", "quit", "unknown"}) {
    menu::handle_menu_event(app_, id);
  }
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"emit menu-new-note", "emit menu-export", "emit menu-preferences",
                                                  "emit menu-toggle-sidebar", "emit menu-reload",
                                                  "emit update-check-requested", "open https://jotterbox.example",
                                                  "open https://jotterbox.example"}));
  app_.calls.clear();
  // In the tray, open brings the window forward and quick_note brings it forward and then emits.
  // quit exits with code 0, while new_note and docs record nothing.
  for (const char* id : {"open", "quick_note", "check_update", "new_note", "docs", "quit"}) {
    tray::handle_tray_menu_event(app_, id);
  }
  // A left click brings the window forward; a right click records nothing.
  tray::handle_tray_click(app_, tray::MouseButton::kLeft);
  tray::handle_tray_click(app_, tray::MouseButton::kRight);
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"forward", "forward", "emit quick-capture",
                                                  "emit update-check-requested", "quit 0", "forward"}));
}

TEST(MenuModel, HasTheFourSubmenusAndTheirItems) {
  const auto& menu = menu::application_menu();
  ASSERT_EQ(menu.size(), 4u);
  std::vector<std::string> seen;
  for (const auto& submenu : menu) {
    seen.push_back(submenu.title);
    for (const auto& item : submenu.items) {
      // Items with an empty id, such as separators, are skipped. Each other item is checked as
      // id|label|accelerator, with an empty accelerator where none is set.
      if (!item.id.empty()) seen.push_back(item.id + "|" + item.label + "|" + item.accelerator);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"File", "new_note|New Note|CmdOrCtrl+N", "export|Export Notebook...|",
                                            "preferences|Preferences...|CmdOrCtrl+,", "Edit", "View",
                                            "toggle_sidebar|Toggle Sidebar|CmdOrCtrl+\\", "reload|Reload|CmdOrCtrl+R",
                                            "Help", "check_update|Check for Updates|", "docs|Documentation|",
                                            "support|Support|"}));
}

}  // namespace
}  // namespace jb::host
