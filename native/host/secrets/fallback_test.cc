/*
 * Tests the encrypted per-key fallback store by writing, reading and clearing records in a fresh
 * temporary data directory. Some tests open the written JSON file to check its exact form, decode
 * its fields independently, or swap in damaged records and expect a specific error message for
 * each. Other tests put a file, a folder or a temporary name in the way of the store's paths to
 * force filesystem failures. The helpers below convert between key names and file paths with
 * key_file_path, so they track the store's own naming.
 */
#include "native/host/secrets/fallback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "native/common/base64.h"
#include "native/crypto/aead.h"
#include "native/crypto/kdf.h"
#include "native/crypto/random.h"
#include "native/host/secrets/test_support.h"

namespace jb::host::fallback {
namespace {

using host::test::read_text;
using host::test::write_text;

// Each test gets a fresh fixture, so every test starts with an empty data directory and no
// keychain-fallback folder.
class FallbackTest : public ::testing::Test {
 protected:
  // A record for `key` whose fields are replaced as given.
  void write_record(std::string_view key, const nlohmann::ordered_json& record) {
    // dump(2) uses the same two-space indentation as the stored form, so a rewritten record
    // differs from a real one only in the fields the test changed.
    write_text(key_file_path(dir_.path(), key), record.dump(2));
  }
  // Parses the key's file as ordered_json so that later checks see the keys in file order rather
  // than sorted.
  nlohmann::ordered_json written_record(std::string_view key) {
    return nlohmann::ordered_json::parse(read_text(key_file_path(dir_.path(), key)));
  }
  // EXPECT_FALSE records the failure but keeps going; if a read unexpectedly succeeds, an empty
  // string is returned instead of calling error(), so the caller's comparison fails cleanly.
  std::string read_error(std::string_view key, std::string_view password = "pw") {
    auto result = read_secret(dir_.path(), key, password);
    EXPECT_FALSE(result) << key;
    return result ? std::string() : result.error();
  }

  jb::test::TempDir dir_;
};

TEST_F(FallbackTest, RoundTripAndFileFormat) {
  using namespace std::string_literals;
  // The s suffix keeps the characters after the embedded NUL; a plain literal would stop at the
  // NUL, and the round trip would never carry a zero byte or the text after it.
  const std::string secret = "word ünïcödé \u2603 and a NUL \0 inside"s;
  ASSERT_TRUE(write_secret(dir_.path(), "store.mnemonic", "fallback pw", secret));
  auto read = read_secret(dir_.path(), "store.mnemonic", "fallback pw");
  ASSERT_TRUE(read) << read.error();
  // The outer check confirms there was no error; this one confirms the key was found rather than
  // read as absent.
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->view(), secret);

  const auto path = dir_.path() / "keychain-fallback" / "c3RvcmUubW5lbW9uaWM.json";
  EXPECT_EQ(key_file_path(dir_.path(), "store.mnemonic"), path);
  const std::string text = read_text(path);
  const auto record = nlohmann::ordered_json::parse(text);
  // Pretty-printed, keys in order, no final line break.
  EXPECT_EQ(text, record.dump(2));
  EXPECT_NE(text.back(), '\n');
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "salt_b64", "nonce_b64", "ciphertext_b64"}));
  EXPECT_EQ(record["version"], 1);
  // Base64url without padding gives ceil(n * 8 / 6) characters: a 16-byte salt gives 22, a 24-byte
  // nonce gives 32.
  EXPECT_EQ(record["salt_b64"].get<std::string>().size(), 22u);
  EXPECT_EQ(record["nonce_b64"].get<std::string>().size(), 32u);
  // XChaCha20-Poly1305 appends a 16-byte tag, so the decoded ciphertext is exactly that much
  // longer than the secret.
  EXPECT_EQ(base64::decode_url(record["ciphertext_b64"].get<std::string>())->size(), secret.size() + 16);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 0777 drops the file-type bits from st_mode, leaving only the permission bits that
  // the rename must keep.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Only the record is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// The record decrypts with an independent derivation: Argon2id with the
// documented parameters, then XChaCha20-Poly1305 with no associated data.
TEST_F(FallbackTest, RecordIsArgon2idAndXChaCha) {
  ASSERT_TRUE(write_secret(dir_.path(), "k", "pw", "the secret"));
  const auto record = written_record("k");
  const auto salt = *base64::decode_url(record["salt_b64"].get<std::string>());
  const auto nonce = *base64::decode_url(record["nonce_b64"].get<std::string>());
  const auto ciphertext = *base64::decode_url(record["ciphertext_b64"].get<std::string>());
  // These parameters are written out here rather than taken from the store, so a change to the
  // store's Argon2 settings makes this test fail.
  auto key = crypto::argon2id(as_bytes("pw"), salt, {.passes = 2, .memory_kib = 19456, .parallelism = 1, .length = 32});
  ASSERT_TRUE(key);
  auto plaintext = crypto::xchacha20poly1305_decrypt(key->view(), nonce, ciphertext);
  ASSERT_TRUE(plaintext);
  EXPECT_EQ(to_string(plaintext->view()), "the secret");
}

TEST_F(FallbackTest, KeysNeverLeaveTheFolder) {
  const auto folder = dir_.path() / "keychain-fallback";
  // Each expected name is the Base64url of the key's bytes, so slashes and dots in a key never
  // reach the path.
  EXPECT_EQ(key_file_path(dir_.path(), "../../etc/passwd"), folder / "Li4vLi4vZXRjL3Bhc3N3ZA.json");
  EXPECT_EQ(key_file_path(dir_.path(), "a/b"), folder / "YS9i.json");
  EXPECT_EQ(key_file_path(dir_.path(), ".."), folder / "Li4.json");
  // An empty key encodes to zero characters, so its file name is only the ".json" suffix, and it
  // can still be written and read.
  EXPECT_EQ(key_file_path(dir_.path(), ""), folder / ".json");
  for (const char* key : {"../../etc/passwd", "a/b", "..", ""}) {
    ASSERT_TRUE(write_secret(dir_.path(), key, "pw", std::string("value of ") + key)) << key;
    auto read = read_secret(dir_.path(), key, "pw");
    ASSERT_TRUE(read && *read) << key;
    EXPECT_EQ((*read)->view(), std::string("value of ") + key);
  }
  // Four files side by side, nothing created outside the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
  // The data directory holds only the keychain-fallback folder; no write escaped into it or above
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(FallbackTest, MissingKeyReadsAsNothingAndClearsFine) {
  auto read = read_secret(dir_.path(), "never written", "pw");
  ASSERT_TRUE(read);
  // A missing file is a successful read with an empty optional, not an error.
  EXPECT_FALSE(*read);
  EXPECT_TRUE(clear_secret(dir_.path(), "never written"));

  ASSERT_TRUE(write_secret(dir_.path(), "k", "pw", "v"));
  EXPECT_TRUE(clear_secret(dir_.path(), "k"));
  EXPECT_FALSE(*read_secret(dir_.path(), "k", "pw"));
  // Clearing removes only the key's file; the folder stays even when it is left empty.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "keychain-fallback"));
}

TEST_F(FallbackTest, TwoWritesOfTheSameSecretDiffer) {
  ASSERT_TRUE(write_secret(dir_.path(), "k", "pw", "same secret"));
  const auto first = written_record("k");
  ASSERT_TRUE(write_secret(dir_.path(), "k", "pw", "same secret"));
  const auto second = written_record("k");
  // Fresh salt and nonce on every write give a different derived key and nonce, so the ciphertext
  // changes too, even for the same secret and password.
  for (const char* field : {"salt_b64", "nonce_b64", "ciphertext_b64"}) EXPECT_NE(first[field], second[field]) << field;
  EXPECT_EQ((*read_secret(dir_.path(), "k", "pw"))->view(), "same secret");
}

TEST_F(FallbackTest, WrongPasswordAndFlippedBitGiveTheSameMessage) {
  ASSERT_TRUE(write_secret(dir_.path(), "k", "right", "secret"));
  EXPECT_EQ(read_error("k", "wrong"), "Decrypt failed (wrong password or corrupted data)");
  // An empty password is not refused up front; it derives a key like any other password and fails
  // at the tag check.
  EXPECT_EQ(read_error("k", ""), "Decrypt failed (wrong password or corrupted data)");

  auto record = written_record("k");
  auto ciphertext = *base64::decode_url(record["ciphertext_b64"].get<std::string>());
  // Flipping one bit inside the ciphertext and re-encoding keeps the record well formed, so the
  // failure can come only from the authentication tag.
  ciphertext[2] ^= 0x10;
  record["ciphertext_b64"] = base64::encode_url(ciphertext);
  write_record("k", record);
  EXPECT_EQ(read_error("k", "right"), "Decrypt failed (wrong password or corrupted data)");
}

// Each damaged record fails at its own step, in the documented order.
TEST_F(FallbackTest, DamagedRecordsFailWithTheirMessage) {
  // Valid sizes: 16-byte salt, 24-byte nonce, and a 20-byte ciphertext that is longer than the
  // 16-byte tag.
  const std::string salt = base64::encode_url(Bytes(16, 1));
  const std::string nonce = base64::encode_url(Bytes(24, 2));
  const std::string ciphertext = base64::encode_url(Bytes(20, 3));
  // The version is passed as a JSON value, so cases can give a string or an out-of-range number.
  const auto record = [&](nlohmann::ordered_json version, std::string s, std::string n, std::string c) {
    return nlohmann::ordered_json{{"version", version}, {"salt_b64", s}, {"nonce_b64", n}, {"ciphertext_b64", c}};
  };
  const struct {
    const char* name;
    std::string text;
    // A prefix is accepted only when some description follows it; see the size check below.
    std::string error;  // exact, or a prefix when it ends with ": "
  } cases[] = {
      {"not json", "{", "Fallback record invalid: "},
      {"missing field", R"({"version": 1, "salt_b64": "AA"})", "Fallback record invalid: "},
      {"version not an integer", record("1", salt, nonce, ciphertext).dump(), "Fallback record invalid: "},
      {"version out of range", record(256, salt, nonce, ciphertext).dump(), "Fallback record invalid: "},
      {"duplicate key", R"({"version": 1, "version": 1, "salt_b64": "", "nonce_b64": "", "ciphertext_b64": ""})",
       "Fallback record invalid: "},
      // The version is refused before anything is decoded.
      {"version 2", record(2, "=bad", "=bad", "=bad").dump(), "Unsupported fallback record version"},
      {"version 0", record(0, salt, nonce, ciphertext).dump(), "Unsupported fallback record version"},
      {"padded salt", record(1, salt + "==", nonce, ciphertext).dump(), "Decode salt failed: "},
      {"bad nonce", record(1, salt, nonce + "*", "=").dump(), "Decode nonce failed: "},
      {"bad ciphertext", record(1, salt, nonce, ciphertext + "=").dump(), "Decode ciphertext failed: "},
      {"15-byte salt", record(1, base64::encode_url(Bytes(15, 1)), nonce, ciphertext).dump(),
       "Fallback record has invalid sizes"},
      {"12-byte nonce", record(1, salt, base64::encode_url(Bytes(12, 2)), ciphertext).dump(),
       "Fallback record has invalid sizes"},
      {"short ciphertext", record(1, salt, nonce, base64::encode_url(Bytes(15, 3))).dump(),
       "Decrypt failed (wrong password or corrupted data)"},
  };
  // Every case overwrites the same key file, so each case is read on its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(key_file_path(dir_.path(), "k"), c.text);
    const std::string error = read_error("k");
    if (c.error.ends_with(": ")) {
      // Requiring more text than the prefix shows that every prefixed error carries a non-empty
      // description.
      EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST_F(FallbackTest, NonUtf8PlaintextIsRefused) {
  // A record that decrypts correctly to bytes that are not UTF-8.
  const Bytes salt = crypto::random_bytes(16);
  const Bytes nonce = crypto::random_bytes(24);
  // Using the store's own derive_key gives the same key that read_secret derives, so the record
  // decrypts, and only the UTF-8 check can refuse it.
  auto key = derive_key("pw", salt);
  ASSERT_TRUE(key);
  auto ciphertext = crypto::xchacha20poly1305_encrypt(key->view(), nonce, Bytes{0xC3, 0x28});
  ASSERT_TRUE(ciphertext);
  // Version 1 with correct sizes passes every earlier check in read_secret.
  const FallbackRecord record{1, base64::encode_url(salt), base64::encode_url(nonce), base64::encode_url(*ciphertext)};
  write_text(key_file_path(dir_.path(), "k"), serialize_record(record));
  EXPECT_EQ(read_error("k"), "Fallback secret is not valid UTF-8");
}

TEST_F(FallbackTest, FileSystemFailuresCarryTheirPrefix) {
  // The folder's place is taken by a file.
  write_text(dir_.path() / "keychain-fallback", "not a folder");
  auto written = write_secret(dir_.path(), "k", "pw", "v");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Create fallback dir failed: ")) << written.error();
  EXPECT_TRUE(read_error("k").starts_with("Read fallback secret failed: "));
  std::filesystem::remove(dir_.path() / "keychain-fallback");

  // The key's file is a folder.
  std::filesystem::create_directories(key_file_path(dir_.path(), "k") / "inside");
  EXPECT_TRUE(read_error("k").starts_with("Read fallback secret failed: "));
  written = write_secret(dir_.path(), "k", "pw", "v");
  ASSERT_FALSE(written);
  // Creating the folder succeeds here because it already exists, so the failure is reported at the
  // write step.
  EXPECT_TRUE(written.error().starts_with("Write fallback secret failed: ")) << written.error();
  auto cleared = clear_secret(dir_.path(), "k");
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().starts_with("Delete fallback secret failed: ")) << cleared.error();
}

TEST_F(FallbackTest, FailedWriteKeepsTheEarlierFile) {
  ASSERT_TRUE(write_secret(dir_.path(), "k", "pw", "first"));
  const auto path = key_file_path(dir_.path(), "k");
  const std::string before = read_text(path);
  // A folder in the temporary file's place makes the write fail after the
  // encryption, even for root.
  auto temp_path = path;
  // This must match the temporary name write_secret uses: the key's path plus ".tmp-" and the
  // process id. If the naming changed, the write would succeed and this test would fail.
  temp_path += ".tmp-" + std::to_string(::getpid());
  std::filesystem::create_directory(temp_path);
  auto written = write_secret(dir_.path(), "k", "pw", "second");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Write fallback secret failed: ")) << written.error();
  EXPECT_EQ(read_text(path), before);
  // The earlier secret still decrypts, so the earlier file was neither replaced nor truncated.
  EXPECT_EQ((*read_secret(dir_.path(), "k", "pw"))->view(), "first");
}

}  // namespace
}  // namespace jb::host::fallback
