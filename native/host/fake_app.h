/*
 * Implements App for tests by appending one text line per platform request to calls, so tests
 * compare those strings. state() returns a real RuntimeState, and dir_error, hotkey_refusal and
 * window let a test choose failures and whether a main window exists.
 */
#pragma once
// An App for tests: records what the host logic asks of the platform.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/host/app.h"

namespace jb::test {


class FakeApp : public host::App {
 public:
  explicit FakeApp(std::filesystem::path dir) : dir_(std::move(dir)) {}

  host::RuntimeState& state() override { return state_; }
  tl::expected<std::filesystem::path, std::string> data_dir() override {
    if (dir_error) return tl::unexpected(*dir_error);
    return dir_;
  }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    calls.push_back("emit " + std::string(event) + (payload.is_null() ? "" : " " + payload.dump()));
  }
  void listen(std::string, std::function<void(const nlohmann::json&)>) override {}
  void bring_main_forward() override {
    // Nothing is recorded when window is false, which matches has_main_window.
    if (window) calls.push_back("forward");
  }
  bool has_main_window() override { return window; }
  void open_website(std::string_view url) override { calls.push_back("open " + std::string(url)); }
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }
  void restart() override { calls.push_back("restart"); }
  void unregister_all_hotkeys() override { calls.push_back("unregister"); }
  tl::expected<void, std::string> register_hotkey(host::HotkeyKey key) override {
    // The attempt is recorded before hotkey_refusal is checked, so a refused registration still
    // appears in calls.
    calls.push_back(key == host::HotkeyKey::kK ? "register K" : "register L");
    if (hotkey_refusal) return tl::unexpected(*hotkey_refusal);
    return {};
  }

  std::vector<std::string> calls;
  std::optional<std::string> hotkey_refusal;
  std::optional<std::string> dir_error;
  bool window = true;

 private:
  std::filesystem::path dir_;
  host::RuntimeState state_;
};

}  // namespace jb::test
