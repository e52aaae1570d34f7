// Runs against a real Secret Service: gnome-keyring inside a private D-Bus
// session, started by run_with_keyring.sh. Every test first requires the
// keychain to be available, so a missing keyring fails the run.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>

#include "native/host/config.h"
#include "native/host/secrets/database_key.h"
#include "native/host/secrets/keychain.h"
#include "native/host/secrets/keychain_commands.h"
#include "native/host/secrets/test_support.h"

namespace jb::host {
namespace {

using nlohmann::json;
using test::resolver_for;

// What another Secret Service client (secret-tool) finds under the item's
// attributes; nullopt when it finds nothing.
std::optional<std::string> secret_tool_lookup(const std::string& account) {
  // Asks secret-tool for the item with the same service and account attributes the keychain code
  // stores, with the account single-quoted for the shell and its error messages discarded.
  const std::string command = "secret-tool lookup service io.jotterbox.desktop account '" + account + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Output is read in full first; a nonzero exit status, which secret-tool gives when nothing
  // matches, yields nullopt.
  return ::pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

// Defaults of no password and the standard service; callers pass other values to show that the
// commands ignore them.
KeychainEntry entry(std::string key, std::optional<std::string> password = std::nullopt,
                    std::string service = "io.jotterbox.desktop") {
  KeychainEntry e{std::move(service), std::move(key), std::nullopt};
  if (password) e.password = crypto::SecretString(*password);
  return e;
}

KeychainWriteRequest request(std::string key, std::string value, std::optional<std::string> password = std::nullopt,
                             std::string service = "io.jotterbox.desktop") {
  KeychainWriteRequest r{std::move(service), std::move(key), crypto::SecretString(value), std::nullopt};
  if (password) r.password = crypto::SecretString(*password);
  return r;
}

class KeyringTest : public ::testing::Test {
 protected:
  // Every test requires a reachable Secret Service, so a missing keyring fails the run instead of
  // silently testing nothing.
  void SetUp() override { ASSERT_TRUE(keychain::is_available()) << "no Secret Service reachable"; }
  jb::test::TempDir dir_;
};

TEST_F(KeyringTest, StoreReadOverwriteClear) {
  // read returns an expected holding an optional; an empty optional means no item exists.
  EXPECT_EQ(keychain::read("jb.test.cycle")->has_value(), false);
  // A non-ASCII value checks that UTF-8 text survives the round trip.
  ASSERT_TRUE(keychain::write("jb.test.cycle", "first ☃"));
  EXPECT_EQ((*keychain::read("jb.test.cycle"))->view(), "first ☃");
  // secret-tool finds the same text, so the item is stored under the service and account
  // attributes as plain text.
  EXPECT_EQ(secret_tool_lookup("jb.test.cycle"), "first ☃");
  ASSERT_TRUE(keychain::write("jb.test.cycle", "second"));
  EXPECT_EQ((*keychain::read("jb.test.cycle"))->view(), "second");
  ASSERT_TRUE(keychain::clear("jb.test.cycle"));
  EXPECT_FALSE(*keychain::read("jb.test.cycle"));
  EXPECT_EQ(secret_tool_lookup("jb.test.cycle"), std::nullopt);
  // A clear with nothing left to delete still succeeds.
  EXPECT_TRUE(keychain::clear("jb.test.cycle"));  // nothing left to delete
  // The probe never leaves an item behind.
  EXPECT_EQ(secret_tool_lookup("__probe__"), std::nullopt);
}

// The fallback is enabled here, yet with the keychain available every command uses the keychain
// and no fallback directory is ever created.
TEST_F(KeyringTest, CommandsUseTheKeychainAndIgnorePasswordAndService) {
  AppConfig config;
  config.keychain_fallback_enabled = true;
  ASSERT_FALSE(AppConfig::save(config, dir_.path()));
  const auto resolve = resolver_for(dir_.path());

  EXPECT_EQ(keychain_read(entry("store.mnemonic"), resolve), json(nullptr));
  // Written under a different service and with a password, yet secret-tool finds it under the
  // standard service.
  EXPECT_EQ(keychain_write(request("store.mnemonic", "phrase words", "fallback pw", "some.other.service"), resolve),
            json(nullptr));
  EXPECT_EQ(secret_tool_lookup("store.mnemonic"), "phrase words");
  // Any password and any service read the same item.
  EXPECT_EQ(keychain_read(entry("store.mnemonic", "any password", "another.service"), resolve), json("phrase words"));
  EXPECT_EQ(keychain_read(entry("store.mnemonic"), resolve), json("phrase words"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "keychain-fallback"));

  EXPECT_EQ(keychain_clear(entry("store.mnemonic", "pw"), resolve), json(nullptr));
  EXPECT_EQ(keychain_read(entry("store.mnemonic"), resolve), json(nullptr));
  EXPECT_EQ(keychain_clear(entry("store.mnemonic"), resolve), json(nullptr));

  // With the keychain available, status is neither degraded nor given a reason, even though the
  // fallback is enabled.
  EXPECT_EQ(get_keychain_status(resolve), (KeychainStatus{true, false, true, true, std::nullopt}));
  config.keychain_fallback_enabled = false;
  ASSERT_FALSE(AppConfig::save(config, dir_.path()));
  // An absent reason is written as JSON null, and the key is still present.
  EXPECT_EQ(keychain_status_to_json(get_keychain_status(resolve)).dump(),
            R"({"available":true,"degraded":false,"fallback_supported":true,"fallback_enabled":false,)"
            R"("degraded_reason":null})");
}

// The empty key is refused with the same init error by all three commands.
TEST_F(KeyringTest, EmptyKeyIsRefusedByTheEntryHandle) {
  const std::string error = "Keychain init failed: Attribute user is invalid: cannot be empty";
  const auto resolve = resolver_for(dir_.path());
  EXPECT_EQ(keychain_read(entry(""), resolve).error(), error);
  EXPECT_EQ(keychain_write(request("", "v"), resolve).error(), error);
  EXPECT_EQ(keychain_clear(entry(""), resolve).error(), error);
  // A three-byte key with an embedded NUL, built with an explicit length so the string is not cut
  // at the NUL.
  EXPECT_EQ(keychain::write(std::string("a\0b", 3), "v").error(),
            "Keychain init failed: Attribute user is invalid: cannot contain a NUL character");
}

TEST_F(KeyringTest, NonUtf8ItemIsReportedAsBadEncoding) {
  // A schema with the keychain's two attributes; SECRET_SCHEMA_DONT_MATCH_NAME lets lookups that
  // use only the attributes find this item.
  const SecretSchema schema = {"io.jotterbox.desktop.Secret",
                               SECRET_SCHEMA_DONT_MATCH_NAME,
                               {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Two bytes that are not valid UTF-8 (a lead byte with no continuation byte), stored as a binary
  // secret.
  SecretValue* value = secret_value_new("\xC3\x28", 2, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "binary", value, nullptr, &error,
                                                "service", "io.jotterbox.desktop", "account", "jb.test.binary",
                                                nullptr));
  secret_value_unref(value);
  // A read of an item that is not UTF-8 reports the bad-encoding class.
  EXPECT_EQ(keychain::read("jb.test.binary").error(), "Keychain read failed: Data is not UTF-8 encoded");
  // Clearing works whatever the stored bytes, which also cleans up the item.
  EXPECT_TRUE(keychain::clear("jb.test.binary"));
}

// With the keychain available, the database key goes into the keychain and no store1.key file is
// written.
TEST_F(KeyringTest, DatabaseKeyLivesInTheKeychain) {
  auto created = get_or_create_database_key(dir_.path());
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->location, DatabaseKeyLocation::kKeychain);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "store1.key"));
  const auto stored = secret_tool_lookup("store.database-key");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 43u);

  auto loaded = load_database_key(dir_.path());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->location, DatabaseKeyLocation::kKeychain);
  // Compares the key contents as text: the loaded key equals the created one.
  EXPECT_EQ(to_string((*loaded)->key.view()), to_string(created->key.view()));
  // A second create is refused while a key is stored.
  EXPECT_EQ(create_database_key(dir_.path()).error(), "A database key is already stored");
  // Removes the key so later runs start without one.
  ASSERT_TRUE(keychain::clear("store.database-key"));
}

// Also covers database key creation, whose key must not reach the standard error stream either.
TEST_F(KeyringTest, NoSecretReachesStderr) {
  const auto resolve = resolver_for(dir_.path());
  test::StderrCapture capture;
  (void)keychain_write(request("jb.test.stderr", "SECRET-77d2c4-keyring", "PASSWORD-0c1e9f"), resolve);
  (void)keychain_read(entry("jb.test.stderr", "PASSWORD-0c1e9f"), resolve);
  (void)keychain_clear(entry("jb.test.stderr"), resolve);
  (void)get_or_create_database_key(dir_.path());
  const std::string output = capture.finish();
  EXPECT_EQ(output.find("SECRET-77d2c4"), std::string::npos);
  EXPECT_EQ(output.find("PASSWORD-0c1e9f"), std::string::npos);
  (void)keychain::clear("store.database-key");
}

}  // namespace
}  // namespace jb::host
