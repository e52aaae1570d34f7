#pragma once
// A SQLite VFS that stores the main database in the SQLCipher 4 format (see
// page_cipher.h), layered over another VFS of the process (by default the
// platform's). Files of a connection opened through it:
//   - the main database: every page encrypted and authenticated;
//   - the rollback journal: each saved page stored exactly as it is stored in
//     the database (encrypted under its own page number), so a hot journal is
//     as unreadable as the file and stays compatible with SQLCipher's;
//   - temporary files (statement journals, sort spills, temporary tables):
//     encrypted under a throwaway per-file key;
//   - WAL files are refused: the driver keeps the rollback journal.
// Memory-mapped I/O is not offered, so every page passes through the cipher.
//
// The key does not travel through the file name or SQL: open_encrypted()
// hands it to the main database file while sqlite3_open_v2 opens it (SQLite
// reads the file header during the open). A main database file opened through
// the VFS any other way has no key, and every read or write of it fails. Key
// material is wiped when the file closes.

#include <cstdint>
#include <string>

#include <sqlite3.h>
#include <tl/expected.hpp>

#include "native/common/bytes.h"

namespace jb::store {

inline constexpr const char* kCipherVfsName = "jb-sqlcipher4";

// Registers a cipher VFS named `name` over the VFS `base_name` (nullptr: the
// default VFS). Thread-safe; registering a name again is a no-op that
// succeeds. The VFS is never made the default and lives until the process ends.
tl::expected<void, std::string> register_cipher_vfs(const char* name = kCipherVfsName,
                                                    const char* base_name = nullptr);

// Why the main database file of `db` last refused a page, once: the record is
// cleared by reading it.
struct CipherFailure {
  enum class Kind {
    kNone,
    kAuthentication,  // the page's HMAC did not match: wrong key or damaged page
    kIncompletePage,  // the file ends inside a page
    kNotEncrypted,    // page 1 is a plain SQLite header
    kUnsupportedLayout,  // decrypted, but not 4096-byte pages with 80 reserved bytes and a rollback journal
    kCrypto,          // OpenSSL or the random source failed
  };
  Kind kind = Kind::kNone;
  std::uint32_t page = 0;  // 1-based; 0 when unknown
};
CipherFailure last_cipher_failure(sqlite3* db);

// sqlite3_open_v2(filename, db, flags, vfs_name) with the 32-byte raw `key`
// given to the main database file. Same contract as sqlite3_open_v2 (*db is
// set even on failure and must be closed); SQLITE_MISUSE for a key of the
// wrong size. SQLite reads the file header while opening, so a wrong key can
// fail here already: `open_failure` (optional) then tells why, since the file
// is closed again before this returns. `vfs_name` must name a registered
// cipher VFS.
int open_encrypted(const char* filename, sqlite3** db, int flags, ByteView key,
                   CipherFailure* open_failure = nullptr, const char* vfs_name = kCipherVfsName);

}  // namespace jb::store
