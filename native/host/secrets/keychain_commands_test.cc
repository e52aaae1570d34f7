/*
 * Drives the four keychain commands, their status record and the argument decoders in a binary
 * linked with no_session_bus.cc, so the system keychain is always unavailable and every command
 * must refuse or fall back to the encrypted files. Each fixture test gets its own temporary data
 * directory, and enable_fallback writes the config file there; the commands re-read that file on
 * every call, so a test can switch the fallback on and off between calls. The entry and request
 * helpers build argument records the way the decoders would.
 */
#include "native/host/secrets/keychain_commands.h"

#include <gtest/gtest.h>

#include "native/common/wipe.h"
#include "native/host/config.h"
#include "native/host/secrets/fallback.h"
#include "native/host/secrets/keychain.h"
#include "native/host/secrets/test_support.h"

namespace jb::host {
namespace {

using nlohmann::json;
using test::failing_resolver;
using test::resolver_for;
using test::StderrCapture;

// The exact message all three commands return when the keychain is unavailable and the fallback is
// off; the tests compare against this text.
constexpr const char* kDisabled = "System keychain unavailable and encrypted fallback is disabled";
// Returned only when the fallback is in use and the password is absent; an empty password does not
// trigger it.
constexpr const char* kPasswordRequired = "Fallback password is required when system keychain is unavailable";

// A nullopt password leaves the field empty, the same state the decoder produces for a null or
// absent "password".
KeychainEntry entry(std::string key, std::optional<std::string> password) {
  KeychainEntry e{"io.jotterbox.desktop", std::move(key), std::nullopt};
  if (password) e.password = crypto::SecretString(*password);
  return e;
}

KeychainWriteRequest request(std::string key, std::string value, std::optional<std::string> password) {
  // The service is fixed; the commands ignore it anyway.
  KeychainWriteRequest r{"io.jotterbox.desktop", std::move(key), crypto::SecretString(value), std::nullopt};
  if (password) r.password = crypto::SecretString(*password);
  return r;
}

// These tests run without a session bus (no_session_bus.cc).
class UnavailableKeychainTest : public ::testing::Test {
 protected:
  // Fails early if a session bus is somehow reachable, because then the commands would use the
  // keychain and these fallback paths would not run.
  void SetUp() override { ASSERT_FALSE(keychain::is_available()); }
  void enable_fallback(bool enabled) {
    AppConfig config;
    config.keychain_fallback_enabled = enabled;
    // Writes the config into dir_; since commands read it afresh, the new setting applies to the
    // very next call.
    ASSERT_FALSE(AppConfig::save(config, dir_.path()));
  }
  jb::test::TempDir dir_;
};

TEST_F(UnavailableKeychainTest, FallbackDisabledRefusesEverything) {
  // First pass runs with no config file and second with an explicit false; both must give the same
  // refusals, which shows the default is disabled.
  for (bool write_config : {false, true}) {
    if (write_config) enable_fallback(false);  // else: no config file, the defaults apply
    const auto resolve = resolver_for(dir_.path());
    EXPECT_EQ(keychain_read(entry("k", "pw"), resolve).error(), kDisabled);
    EXPECT_EQ(keychain_write(request("k", "v", "pw"), resolve).error(), kDisabled);
    // Even a clear without a password gets kDisabled, so the disabled check comes before any
    // password check.
    EXPECT_EQ(keychain_clear(entry("k", std::nullopt), resolve).error(), kDisabled);

    const KeychainStatus status = get_keychain_status(resolve);
    // Fields in order: not available, not degraded, fallback supported, not enabled, with the
    // "unavailable" reason.
    EXPECT_EQ(status, (KeychainStatus{false, false, true, false, kDegradedReasonUnavailable}));
    // Pins the message length so any edit to the text is caught here as well as in the JSON below.
    EXPECT_EQ(std::string(kDegradedReasonUnavailable).size(), 87u);
    // The exact string comparison works only because ordered_json keeps the declared key order.
    EXPECT_EQ(keychain_status_to_json(status).dump(),
              R"({"available":false,"degraded":false,"fallback_supported":true,"fallback_enabled":false,)"
              R"("degraded_reason":"System keychain unavailable. Enable encrypted fallback and provide a fallback password."})");
  }
  // After both passes no fallback directory exists, so a refused command writes nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "keychain-fallback"));
}

// Read and write hand back the resolver's message unchanged, while status still succeeds and
// reports the fallback as disabled.
TEST_F(UnavailableKeychainTest, UnresolvableDirectory) {
  EXPECT_EQ(keychain_read(entry("k", "pw"), failing_resolver()).error(),
            "Cannot resolve the data directory: HOME is not set");
  EXPECT_EQ(keychain_write(request("k", "v", "pw"), failing_resolver()).error(),
            "Cannot resolve the data directory: HOME is not set");
  EXPECT_EQ(get_keychain_status(failing_resolver()),
            (KeychainStatus{false, false, true, false, kDegradedReasonUnavailable}));
}

TEST_F(UnavailableKeychainTest, FallbackEnabledStoresReadsAndClears) {
  enable_fallback(true);
  const auto resolve = resolver_for(dir_.path());
  // Fallback enabled without a keychain: degraded is true and the reason names the fallback
  // storage.
  EXPECT_EQ(get_keychain_status(resolve), (KeychainStatus{false, true, true, true, kDegradedReasonFallback}));
  // The command returns plain json, whose keys are sorted, so the reason is looked up by key
  // rather than by position.
  auto status_json = keychain_status(resolve);
  ASSERT_TRUE(status_json);
  EXPECT_EQ((*status_json)["degraded_reason"], "Using encrypted local fallback storage");

  // Reading a key that was never written succeeds with null, not an error.
  EXPECT_EQ(keychain_read(entry("store.mnemonic", "pw"), resolve), json(nullptr));
  EXPECT_EQ(keychain_write(request("store.mnemonic", "v1", "pw"), resolve), json(nullptr));
  // A second write to the same key replaces the first, as the read of "v2" shows.
  EXPECT_EQ(keychain_write(request("store.mnemonic", "v2", "pw"), resolve), json(nullptr));
  EXPECT_EQ(keychain_read(entry("store.mnemonic", "pw"), resolve), json("v2"));
  // A wrong password gives the decrypt error instead of null, so callers can tell it apart from a
  // missing item.
  EXPECT_EQ(keychain_read(entry("store.mnemonic", "other"), resolve).error(),
            "Decrypt failed (wrong password or corrupted data)");

  // An empty password is a password; a missing one is refused.
  EXPECT_EQ(keychain_write(request("", "empty key", ""), resolve), json(nullptr));
  // With an empty key the fallback file is named just ".json".
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "keychain-fallback" / ".json"));
  EXPECT_EQ(keychain_read(entry("", ""), resolve), json("empty key"));
  // The item exists, yet a missing password is still refused before any decryption.
  EXPECT_EQ(keychain_read(entry("", std::nullopt), resolve).error(), kPasswordRequired);
  EXPECT_EQ(keychain_write(request("k", "v", std::nullopt), resolve).error(), kPasswordRequired);

  // Clearing needs no password; clearing twice is fine.
  EXPECT_EQ(keychain_clear(entry("store.mnemonic", std::nullopt), resolve), json(nullptr));
  // Clearing an item that is already gone still succeeds.
  EXPECT_EQ(keychain_clear(entry("store.mnemonic", std::nullopt), resolve), json(nullptr));
  EXPECT_EQ(keychain_read(entry("store.mnemonic", "pw"), resolve), json(nullptr));

  // Turning the fallback off leaves the files but makes them unreachable.
  enable_fallback(false);
  // Once the fallback is disabled, reads are refused even though the file is still on disk
  // (checked next).
  EXPECT_EQ(keychain_read(entry("", ""), resolve).error(), kDisabled);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "keychain-fallback" / ".json"));
}

// Runs every path that handles a secret or password (write, read, wrong password, missing
// password, status, clear) while the standard error stream is captured.
TEST_F(UnavailableKeychainTest, NoSecretReachesStderr) {
  enable_fallback(true);
  const auto resolve = resolver_for(dir_.path());
  // Distinctive markers; searching only for their prefixes also catches a partial leak.
  const std::string secret = "SECRET-5f1c9e-horse-battery";
  const std::string password = "PASSWORD-a81b77-staple";
  StderrCapture capture;
  (void)keychain_write(request("k", secret, password), resolve);
  (void)keychain_read(entry("k", password), resolve);
  (void)keychain_read(entry("k", "wrong " + password), resolve);
  (void)keychain_write(request("k", secret, std::nullopt), resolve);
  (void)keychain_status(resolve);
  (void)keychain_clear(entry("k", password), resolve);
  // finish restores the real stream before reading the captured file.
  const std::string output = capture.finish();
  EXPECT_EQ(output.find("SECRET-5f1c9e"), std::string::npos);
  EXPECT_EQ(output.find("PASSWORD-a81b77"), std::string::npos);
}

TEST(KeychainArguments, DecodersRefuseMissingKeysAndWrongTypes) {
  const json good_entry = {{"service", "io.jotterbox.desktop"}, {"key", "k"}, {"password", "pw"}};
  auto decoded = decode_keychain_entry(good_entry);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->key, "k");
  EXPECT_EQ(decoded->password->view(), "pw");
  // A null password and an absent one both decode to no password.
  EXPECT_FALSE(decode_keychain_entry({{"service", "s"}, {"key", "k"}, {"password", nullptr}})->password);
  EXPECT_FALSE(decode_keychain_entry({{"service", "s"}, {"key", "k"}})->password);

  // Each malformed input is paired with its exact error, including the non-object case, which is
  // checked before any field.
  const struct {
    json value;
    const char* error;
  } bad_entries[] = {
      {json::array(), "invalid type: expected an object"},
      {{{"key", "k"}}, "missing field \"service\""},
      {{{"service", "s"}}, "missing field \"key\""},
      {{{"service", 1}, {"key", "k"}}, "invalid type for \"service\": expected a string"},
      {{{"service", "s"}, {"key", nullptr}}, "invalid type for \"key\": expected a string"},
      {{{"service", "s"}, {"key", "k"}, {"password", 5}}, "invalid type for \"password\": expected a string or null"},
  };
  // Streaming the dump names the failing input in the test output.
  for (const auto& c : bad_entries) EXPECT_EQ(decode_keychain_entry(c.value).error(), c.error) << c.value.dump();

  // A write request with no "password" decodes with the password left empty.
  auto write = decode_keychain_write_request({{"service", "s"}, {"key", "k"}, {"value", "v"}});
  ASSERT_TRUE(write);
  EXPECT_EQ(write->value.view(), "v");
  EXPECT_FALSE(write->password);
  EXPECT_EQ(decode_keychain_write_request({{"service", "s"}, {"key", "k"}}).error(), "missing field \"value\"");
  EXPECT_EQ(decode_keychain_write_request({{"service", "s"}, {"key", "k"}, {"value", false}}).error(),
            "invalid type for \"value\": expected a string");
  // {1} builds a JSON array, which is neither a string nor null.
  EXPECT_EQ(decode_keychain_write_request({{"service", "s"}, {"key", "k"}, {"value", "v"}, {"password", {1}}}).error(),
            "invalid type for \"password\": expected a string or null");
}

// Every string in the nested object becomes empty while the keys and the non-string "n" stay as
// they were.
TEST(KeychainArguments, WipeJsonStrings) {
  json args = {{"request", {{"key", "k"}, {"value", "secret value"}, {"password", "pw"}, {"n", 1}}}};
  jb::wipe_json_strings(args);
  EXPECT_EQ(args, json({{"request", {{"key", ""}, {"value", ""}, {"password", ""}, {"n", 1}}}}));
}

}  // namespace
}  // namespace jb::host
