/*
 * Loads and creates the 32-byte database key. Loading looks in the keychain first and then in
 * store1.key. Creation draws a new key only after a load finds nothing without error. Decoded
 * bytes and key text are wiped or held in the secret types. File writes go through a temporary
 * file that is linked to the final name, which fails if store1.key already exists.
 */
#include "native/host/secrets/database_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "native/common/base64.h"
#include "native/common/log.h"
#include "native/crypto/random.h"
#include "native/host/secrets/keychain.h"

namespace jb::host {
namespace {

// Any decode error, or a length other than 32 bytes, gives the same message naming `where`. The
// decoded buffer is wiped on both paths after its contents are copied into SecretBytes.
tl::expected<crypto::SecretBytes, std::string> decode_key(std::string_view text, const char* where) {
  auto bytes = base64::decode_url(text);
  if (!bytes || bytes->size() != kDatabaseKeySize) {
    if (bytes) crypto::wipe(*bytes);
    return tl::unexpected(std::string("The database key in ") + where + " is malformed");
  }
  crypto::SecretBytes key(*bytes);
  crypto::wipe(*bytes);
  return key;
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

// The file's key, an empty optional when there is no file.
tl::expected<std::optional<crypto::SecretBytes>, std::string> read_key_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<crypto::SecretBytes>();
    return tl::unexpected("Database key file read failed: " + system_error_text(errno));
  }
  // One byte more than a valid file, to tell a longer file apart.
  crypto::SecretString text(44);
  std::size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    // End of file: a file shorter than 44 bytes stops here with `used` as its length.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may change it.
      const int error_number = errno;
      ::close(fd);
      return tl::unexpected("Database key file read failed: " + system_error_text(error_number));
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Only the bytes actually read are decoded. A 100-byte file is read as its first 44 and rejected
  // as malformed, and an empty file decodes to nothing and is malformed too.
  auto key = decode_key(text.view().substr(0, used), "store1.key");
  if (!key) return tl::unexpected(key.error());
  return std::optional<crypto::SecretBytes>(std::move(*key));
}

// Writes the file without ever replacing one: the text goes to a temporary
// file first, which is then linked to the final name (failing if it exists).
tl::expected<void, std::string> write_key_file(const std::filesystem::path& dir, std::string_view text) {
  std::error_code create_error;
  std::filesystem::create_directories(dir, create_error);
  if (create_error) return tl::unexpected("Database key file write failed: " + create_error.message());
  const auto path = dir / kDatabaseKeyFileName;
  auto temp_path = path;
  // The suffix differs per process. A leftover temporary file with the same pid is truncated by
  // O_TRUNC.
  temp_path += ".tmp-" + std::to_string(::getpid());
  // Removes the temporary file on any failure, including a failed link. The error number is taken
  // as an argument, so it was read before unlink.
  const auto fail = [&](int error_number) {
    ::unlink(temp_path.c_str());
    return tl::unexpected("Database key file write failed: " + system_error_text(error_number));
  };
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  int error_number = 0;
  // The mode must not depend on the umask.
  if (::fchmod(fd, 0600) != 0) error_number = errno;
  // Partial writes advance `rest`, EINTR retries, and any other error ends the loop with its
  // errno.
  for (std::string_view rest = text; error_number == 0 && !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      error_number = errno;
    }
  }
  // The data reaches the disk before the final name points at it.
  if (error_number == 0 && ::fsync(fd) != 0) error_number = errno;
  // A close error is reported only when nothing failed earlier, so the first error wins.
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number != 0) return fail(error_number);
  // link fails with EEXIST when store1.key exists, so a key written meanwhile by someone else is
  // kept.
  if (::link(temp_path.c_str(), path.c_str()) != 0) return fail(errno);
  ::unlink(temp_path.c_str());
  return {};
}

}  // namespace

// Every value other than kKeychain reads as "file".
std::string_view database_key_location_name(DatabaseKeyLocation location) {
  return location == DatabaseKeyLocation::kKeychain ? "keychain" : "file";
}

// A keychain item wins, and a malformed one is an error with no fallback to the file. A keychain
// read error is held while the file is tried. A key in the file is returned despite that error,
// and the error is returned only when the file is absent.
tl::expected<std::optional<DatabaseKey>, std::string> load_database_key(const std::filesystem::path& dir) {
  std::optional<std::string> keychain_error;
  if (keychain::is_available()) {
    auto stored = keychain::read(kDatabaseKeyName);
    // `stored` is an error, an empty optional (no item), or a value. Only a value counts as a hit.
    if (stored && *stored) {
      auto key = decode_key((*stored)->view(), "the system keychain");
      if (!key) return tl::unexpected(key.error());
      return DatabaseKey{std::move(*key), DatabaseKeyLocation::kKeychain};
    }
    if (!stored) keychain_error = stored.error();
  }
  auto from_file = read_key_file(dir / kDatabaseKeyFileName);
  if (!from_file) return tl::unexpected(from_file.error());
  if (*from_file) return DatabaseKey{std::move(**from_file), DatabaseKeyLocation::kFile};
  if (keychain_error) return tl::unexpected(*keychain_error);
  return std::optional<DatabaseKey>();
}

tl::expected<DatabaseKey, std::string> create_database_key(const std::filesystem::path& dir) {
  auto existing = load_database_key(dir);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return tl::unexpected(std::string("A database key is already stored"));

  // The location starts as keychain and becomes file only after the file write succeeds.
  DatabaseKey created{crypto::random_secret(kDatabaseKeySize), DatabaseKeyLocation::kKeychain};
  std::string encoded = base64::encode_url(created.key.view());
  const crypto::SecretString text = crypto::take_secret(encoded);
  // A keychain that is reachable but refuses the item (locked, no default
  // collection) leaves the file as the place that works.
  if (keychain::is_available()) {
    auto written = keychain::write(kDatabaseKeyName, text.view());
    if (written) return created;
    // A refused keychain write is only logged. The key then goes to the file, and a file failure
    // returns the file's error.
    log_line("secrets", "database key goes to store1.key: " + written.error());
  }
  if (auto written = write_key_file(dir, text.view()); !written) return tl::unexpected(written.error());
  created.location = DatabaseKeyLocation::kFile;
  return created;
}

// The key found is returned as is. Otherwise create_database_key performs its own load, a second
// lookup, before drawing a key.
tl::expected<DatabaseKey, std::string> get_or_create_database_key(const std::filesystem::path& dir) {
  auto existing = load_database_key(dir);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return std::move(**existing);
  return create_database_key(dir);
}

}  // namespace jb::host
