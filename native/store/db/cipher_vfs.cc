#include "native/store/db/cipher_vfs.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "native/store/db/page_cipher.h"
#include "native/store/db/temp_file_cipher.h"

namespace jb::store {
namespace {

using sqlcipher::DecryptStatus;
using sqlcipher::kPageSize;
using sqlcipher::PageCipher;
using sqlcipher::Salt;
using sqlcipher::TempFileCipher;

// Private file-control opcodes, far from SQLite's own small numbers.
constexpr int kFcntlLastFailure = 0x4a425302;

// Journal headers start at multiples of the sector size (at least 512);
// page records start 4 bytes after a header or after the previous record
// (4 + page + 4 bytes), so their page images never start on such a boundary.
constexpr sqlite3_int64 kJournalHeaderAlignment = 512;
constexpr std::size_t kJournalPageNumberSize = 4;

// The key for the main database file that the current sqlite3_open_v2 call
// on this thread opens (see open_encrypted).
thread_local const std::uint8_t* t_pending_key = nullptr;
// Where a main database file closed during that call leaves its failure.
thread_local CipherFailure* t_open_failure = nullptr;

// Page 1 must describe the layout the cipher writes: 4096-byte pages (header
// bytes 16-17, big-endian) and 80 reserved bytes at the end of each (byte 20);
// anything else would put the IV and HMAC over SQLite's own data. The file
// format versions (bytes 18-19) must say "rollback journal": this VFS has no
// WAL, and a header switched to WAL would make the file unopenable here.
bool has_supported_layout(const std::uint8_t* page1) {
  return ((std::size_t{page1[16]} << 8) | page1[17]) == kPageSize && page1[18] == 1 && page1[19] == 1 &&
         page1[20] == sqlcipher::kReservedSize;
}

// State of one main database file, shared with its rollback journal.
struct MainState {
  std::optional<PageCipher> cipher;  // absent when the file was opened without a key
  sqlite3_file* real = nullptr;      // the database file below; null once closed
  CipherFailure failure;
  // SQLite rereads page 1 (or part of its header) at the start of every
  // read transaction to see whether the file changed; as long as the stored
  // bytes are identical the decrypted page from last time is still right. A
  // rewritten page 1 always differs, because every write draws a new IV.
  std::vector<std::uint8_t> page1_stored;
  std::vector<std::uint8_t> page1_plain;
  bool page1_cached = false;
  std::vector<std::uint8_t> stored;  // scratch for one stored page
  std::vector<std::uint8_t> plain;   // scratch for one plaintext page

  MainState() : page1_stored(kPageSize), page1_plain(kPageSize), stored(kPageSize), plain(kPageSize) {}
  ~MainState() {
    OPENSSL_cleanse(page1_plain.data(), page1_plain.size());
    OPENSSL_cleanse(plain.data(), plain.size());
  }

  int fail(CipherFailure::Kind kind, std::uint32_t page) {
    failure = {kind, page};
    return kind == CipherFailure::Kind::kCrypto ? SQLITE_IOERR : SQLITE_NOTADB;
  }

  // The salt is the first 16 bytes of the database file; a file too short to
  // have one is new, and gets a fresh salt that its first page-1 write stores.
  int ensure_salt() {
    if (cipher->has_salt()) return SQLITE_OK;
    if (real == nullptr) return SQLITE_IOERR;
    Salt salt{};
    const int rc = real->pMethods->xRead(real, salt.data(), static_cast<int>(salt.size()), 0);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return fail(CipherFailure::Kind::kCrypto, 0);
    } else if (rc != SQLITE_OK) {
      return rc;
    }
    return cipher->set_salt(salt) ? SQLITE_OK : fail(CipherFailure::Kind::kCrypto, 0);
  }

  // Decrypts the stored page `stored_page` into `out`, recording why it failed.
  int decrypt(std::uint32_t page, const std::uint8_t* stored_page, std::uint8_t* out) {
    if (page == 1) {
      Salt salt;
      std::memcpy(salt.data(), stored_page, salt.size());
      if (!cipher->set_salt(salt)) return fail(CipherFailure::Kind::kCrypto, page);
    } else if (const int rc = ensure_salt(); rc != SQLITE_OK) {
      return rc;
    }
    switch (cipher->decrypt_page(page, stored_page, out)) {
      case DecryptStatus::kOk:
        return page == 1 && !has_supported_layout(out) ? fail(CipherFailure::Kind::kUnsupportedLayout, page)
                                                       : SQLITE_OK;
      case DecryptStatus::kCryptoError:
        return fail(CipherFailure::Kind::kCrypto, page);
      case DecryptStatus::kAuthenticationFailed:
        break;
    }
    static constexpr char kPlainHeader[16] = "SQLite format 3";
    const bool plain_header = page == 1 && std::memcmp(stored_page, kPlainHeader, sizeof kPlainHeader) == 0;
    return fail(plain_header ? CipherFailure::Kind::kNotEncrypted : CipherFailure::Kind::kAuthentication, page);
  }

  int encrypt(std::uint32_t page, const std::uint8_t* plain_page, std::uint8_t* out) {
    if (const int rc = ensure_salt(); rc != SQLITE_OK) return rc;
    return cipher->encrypt_page(page, plain_page, out) ? SQLITE_OK : fail(CipherFailure::Kind::kCrypto, page);
  }
};

enum class FileKind { kMain, kJournal, kTemp, kPlain };

struct FileImpl {
  FileKind kind = FileKind::kPlain;
  sqlite3_file* real = nullptr;
  std::shared_ptr<MainState> main;     // kMain, kJournal
  std::optional<TempFileCipher> temp;  // kTemp
  std::vector<std::uint8_t> scratch;   // kJournal, kTemp
  // The journal writes a record's page number just before its page image.
  sqlite3_int64 page_number_offset = -1;
  std::uint32_t page_number = 0;
};

// What SQLite allocates for one open file: this header, then the file of the
// VFS below at kRealOffset.
struct CipherFile {
  sqlite3_file base;
  FileImpl* impl;
};
constexpr std::size_t kRealOffset = (sizeof(CipherFile) + 15) / 16 * 16;

struct CipherVfs {
  sqlite3_vfs vfs{};
  sqlite3_vfs* below = nullptr;
  std::string name;
};

FileImpl& impl_of(sqlite3_file* file) { return *reinterpret_cast<CipherFile*>(file)->impl; }
sqlite3_vfs* below_of(sqlite3_vfs* vfs) { return static_cast<CipherVfs*>(vfs->pAppData)->below; }

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// How many bytes of the range [offset, offset + size) exist in `real`.
int existing_bytes(sqlite3_file* real, sqlite3_int64 offset, int size, int* out) {
  sqlite3_int64 file_size = 0;
  const int rc = real->pMethods->xFileSize(real, &file_size);
  if (rc != SQLITE_OK) return rc;
  *out = static_cast<int>(std::clamp<sqlite3_int64>(file_size - offset, 0, size));
  return SQLITE_OK;
}

// ---- main database -------------------------------------------------------

// Whether the stored IV and HMAC of page 1 are still those of the cached page.
bool page1_tail_unchanged(FileImpl& f, MainState& m) {
  constexpr std::size_t kTail = sqlcipher::kReservedSize;
  std::uint8_t tail[kTail];
  constexpr auto kTailOffset = static_cast<sqlite3_int64>(kPageSize - kTail);
  return f.real->pMethods->xRead(f.real, tail, kTail, kTailOffset) == SQLITE_OK &&
         std::memcmp(tail, m.page1_stored.data() + kTailOffset, kTail) == 0;
}

int main_read(FileImpl& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  MainState& m = *f.main;
  if (!m.cipher) return SQLITE_IOERR_READ;
  bool short_read = false;
  sqlite3_int64 position = offset;
  const sqlite3_int64 end = offset + amount;
  while (position < end) {
    const sqlite3_int64 page_start = position / kPageSize * kPageSize;
    const auto page = static_cast<std::uint32_t>(page_start / kPageSize + 1);
    const auto in_page = static_cast<std::size_t>(position - page_start);
    const auto length = static_cast<std::size_t>(std::min<sqlite3_int64>(end, page_start + kPageSize) - position);
    if (page == 1 && m.page1_cached && in_page + length <= sqlcipher::kPageSize - sqlcipher::kReservedSize &&
        page1_tail_unchanged(f, m)) {
      // The change-counter check before each read transaction reads a few
      // header bytes; a page 1 rewritten since has a new IV, so comparing
      // the stored IV and HMAC is enough to know the cached page is current.
      std::memcpy(out + (position - offset), m.page1_plain.data() + in_page, length);
      position += static_cast<sqlite3_int64>(length);
      continue;
    }
    std::uint8_t* stored = m.stored.data();
    int rc = f.real->pMethods->xRead(f.real, stored, kPageSize, page_start);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      int present = 0;
      if (const int size_rc = existing_bytes(f.real, page_start, kPageSize, &present); size_rc != SQLITE_OK) {
        return size_rc;
      }
      if (present != 0) return m.fail(CipherFailure::Kind::kIncompletePage, page);
      // Past the end of the file: SQLite expects zeros and a short read.
      std::memset(out + (position - offset), 0, length);
      short_read = true;
      position += static_cast<sqlite3_int64>(length);
      continue;
    }
    if (rc != SQLITE_OK) return rc;

    const bool whole_page = in_page == 0 && length == kPageSize;
    std::uint8_t* plain = whole_page ? out + (position - offset) : m.plain.data();
    if (page == 1 && m.page1_cached && std::memcmp(stored, m.page1_stored.data(), kPageSize) == 0) {
      std::memcpy(plain, m.page1_plain.data(), kPageSize);
    } else {
      if (page == 1) m.page1_cached = false;
      if (rc = m.decrypt(page, stored, plain); rc != SQLITE_OK) return rc;
      if (page == 1) {
        std::memcpy(m.page1_stored.data(), stored, kPageSize);
        std::memcpy(m.page1_plain.data(), plain, kPageSize);
        m.page1_cached = true;
      }
    }
    if (!whole_page) std::memcpy(out + (position - offset), plain + in_page, length);
    position += static_cast<sqlite3_int64>(length);
  }
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int main_write(FileImpl& f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  MainState& m = *f.main;
  if (!m.cipher) return SQLITE_IOERR_WRITE;
  // SQLite writes the database only in whole pages; anything else would be a
  // page size this format does not have.
  if (amount != static_cast<int>(kPageSize) || offset % kPageSize != 0) return SQLITE_IOERR_WRITE;
  const auto page = static_cast<std::uint32_t>(offset / kPageSize + 1);
  if (page == 1) {
    m.page1_cached = false;
    if (!has_supported_layout(data)) return m.fail(CipherFailure::Kind::kUnsupportedLayout, page);
  }
  if (const int rc = m.encrypt(page, data, m.stored.data()); rc != SQLITE_OK) return rc;
  const int rc = f.real->pMethods->xWrite(f.real, m.stored.data(), amount, offset);
  if (rc == SQLITE_OK && page == 1) {
    // What a read of these bytes would decrypt to: the page with a zeroed tail.
    std::memcpy(m.page1_stored.data(), m.stored.data(), kPageSize);
    std::memcpy(m.page1_plain.data(), data, kPageSize);
    std::memset(m.page1_plain.data() + kPageSize - sqlcipher::kReservedSize, 0, sqlcipher::kReservedSize);
    m.page1_cached = true;
  }
  return rc;
}

// ---- rollback journal ----------------------------------------------------

bool is_journal_page(int amount, sqlite3_int64 offset) {
  return amount == static_cast<int>(kPageSize) && offset >= static_cast<sqlite3_int64>(kJournalPageNumberSize) &&
         offset % kJournalHeaderAlignment != 0;
}

int journal_read(FileImpl& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  if (!is_journal_page(amount, offset)) return f.real->pMethods->xRead(f.real, out, amount, offset);
  MainState& m = *f.main;
  if (!m.cipher) return SQLITE_IOERR_READ;
  constexpr int kRecord = static_cast<int>(kJournalPageNumberSize + kPageSize);
  std::uint8_t* record = f.scratch.data();
  const int rc = f.real->pMethods->xRead(f.real, record, kRecord, offset - kJournalPageNumberSize);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    // A journal cut short ends the playback; SQLite expects zeros.
    std::memset(out, 0, kPageSize);
    return rc;
  }
  if (rc != SQLITE_OK) return rc;
  const std::uint32_t page = read_be32(record);
  if (page == 0) return m.fail(CipherFailure::Kind::kAuthentication, 0);
  return m.decrypt(page, record + kJournalPageNumberSize, out);
}

int journal_write(FileImpl& f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  if (amount == static_cast<int>(kJournalPageNumberSize)) {
    f.page_number_offset = offset;
    f.page_number = read_be32(data);
  }
  if (!is_journal_page(amount, offset)) return f.real->pMethods->xWrite(f.real, data, amount, offset);
  MainState& m = *f.main;
  if (!m.cipher) return SQLITE_IOERR_WRITE;
  std::uint32_t page = f.page_number;
  if (f.page_number_offset + static_cast<sqlite3_int64>(kJournalPageNumberSize) != offset) {
    std::uint8_t number[kJournalPageNumberSize];
    const int rc = f.real->pMethods->xRead(f.real, number, sizeof number, offset - kJournalPageNumberSize);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
    page = read_be32(number);
  }
  if (page == 0) return SQLITE_IOERR_WRITE;
  if (const int rc = m.encrypt(page, data, f.scratch.data()); rc != SQLITE_OK) return rc;
  return f.real->pMethods->xWrite(f.real, f.scratch.data(), amount, offset);
}

// ---- temporary files ----------------------------------------------------

int temp_read(FileImpl& f, std::uint8_t* out, int amount, sqlite3_int64 offset) {
  int rc = f.real->pMethods->xRead(f.real, out, amount, offset);
  int present = amount;
  if (rc == SQLITE_IOERR_SHORT_READ) {
    if (const int size_rc = existing_bytes(f.real, offset, amount, &present); size_rc != SQLITE_OK) return size_rc;
  } else if (rc != SQLITE_OK) {
    return rc;
  }
  if (!f.temp->apply(static_cast<std::uint64_t>(offset), out, out, static_cast<std::size_t>(present))) {
    return SQLITE_IOERR_READ;
  }
  std::memset(out + present, 0, static_cast<std::size_t>(amount - present));
  return rc;
}

int temp_write(FileImpl& f, const std::uint8_t* data, int amount, sqlite3_int64 offset) {
  if (f.scratch.size() < static_cast<std::size_t>(amount)) f.scratch.resize(static_cast<std::size_t>(amount));
  if (!f.temp->apply(static_cast<std::uint64_t>(offset), data, f.scratch.data(), static_cast<std::size_t>(amount))) {
    return SQLITE_IOERR_WRITE;
  }
  return f.real->pMethods->xWrite(f.real, f.scratch.data(), amount, offset);
}

// ---- sqlite3_io_methods --------------------------------------------------

int x_close(sqlite3_file* file) {
  auto* cipher_file = reinterpret_cast<CipherFile*>(file);
  FileImpl* f = cipher_file->impl;
  const int rc = f->real->pMethods != nullptr ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  if (f->kind == FileKind::kMain) {
    f->main->real = nullptr;
    if (t_open_failure != nullptr && f->main->failure.kind != CipherFailure::Kind::kNone) {
      *t_open_failure = f->main->failure;
    }
  }
  OPENSSL_cleanse(f->scratch.data(), f->scratch.size());
  delete f;
  cipher_file->impl = nullptr;
  return rc;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  FileImpl& f = impl_of(file);
  auto* bytes = static_cast<std::uint8_t*>(out);
  switch (f.kind) {
    case FileKind::kMain: return main_read(f, bytes, amount, offset);
    case FileKind::kJournal: return journal_read(f, bytes, amount, offset);
    case FileKind::kTemp: return temp_read(f, bytes, amount, offset);
    case FileKind::kPlain: break;
  }
  return f.real->pMethods->xRead(f.real, out, amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  FileImpl& f = impl_of(file);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  switch (f.kind) {
    case FileKind::kMain: return main_write(f, bytes, amount, offset);
    case FileKind::kJournal: return journal_write(f, bytes, amount, offset);
    case FileKind::kTemp: return temp_write(f, bytes, amount, offset);
    case FileKind::kPlain: break;
  }
  return f.real->pMethods->xWrite(f.real, data, amount, offset);
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  FileImpl& f = impl_of(file);
  if (f.kind == FileKind::kMain && size < static_cast<sqlite3_int64>(kPageSize)) f.main->page1_cached = false;
  return f.real->pMethods->xTruncate(f.real, size);
}

int x_sync(sqlite3_file* file, int flags) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xSync(f.real, flags);
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xFileSize(f.real, size);
}

int x_lock(sqlite3_file* file, int level) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xLock(f.real, level);
}

int x_unlock(sqlite3_file* file, int level) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xUnlock(f.real, level);
}

int x_check_reserved_lock(sqlite3_file* file, int* out) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xCheckReservedLock(f.real, out);
}

int x_file_control(sqlite3_file* file, int op, void* arg) {
  FileImpl& f = impl_of(file);
  if (op == kFcntlLastFailure) {
    if (f.kind != FileKind::kMain) return SQLITE_NOTFOUND;
    *static_cast<CipherFailure*>(arg) = std::exchange(f.main->failure, {});
    return SQLITE_OK;
  }
  return f.real->pMethods->xFileControl(f.real, op, arg);
}

int x_sector_size(sqlite3_file* file) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xSectorSize(f.real);
}

int x_device_characteristics(sqlite3_file* file) {
  FileImpl& f = impl_of(file);
  return f.real->pMethods->xDeviceCharacteristics(f.real);
}

// Version 1: no shared memory (so no WAL outside exclusive mode) and no
// memory-mapped pages, which would bypass the cipher.
const sqlite3_io_methods kIoMethods = {
    1,           x_close,     x_read,          x_write,        x_truncate,
    x_sync,      x_file_size, x_lock,          x_unlock,       x_check_reserved_lock,
    x_file_control, x_sector_size, x_device_characteristics,
    nullptr,     nullptr,     nullptr,         nullptr,        nullptr,
    nullptr,
};

// ---- sqlite3_vfs ---------------------------------------------------------

FileKind kind_for(int flags) {
  if (flags & SQLITE_OPEN_MAIN_DB) return FileKind::kMain;
  if (flags & SQLITE_OPEN_MAIN_JOURNAL) return FileKind::kJournal;
  if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB)) {
    return FileKind::kTemp;
  }
  return FileKind::kPlain;  // the super-journal holds file names only
}

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* cipher_file = reinterpret_cast<CipherFile*>(file);
  cipher_file->base.pMethods = nullptr;
  cipher_file->impl = nullptr;
  if (flags & SQLITE_OPEN_WAL) return SQLITE_CANTOPEN;

  auto f = std::make_unique<FileImpl>();
  f->kind = kind_for(flags);
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  f->real->pMethods = nullptr;
  switch (f->kind) {
    case FileKind::kMain:
      f->main = std::make_shared<MainState>();
      f->main->real = f->real;
      if (const std::uint8_t* key = std::exchange(t_pending_key, nullptr)) {
        auto cipher = PageCipher::create(ByteView(key, sqlcipher::kKeySize));
        if (!cipher) return SQLITE_IOERR;
        f->main->cipher.emplace(std::move(*cipher));
      }
      break;
    case FileKind::kJournal: {
      // The journal encrypts with its database's key and salt.
      sqlite3_file* database = name != nullptr ? sqlite3_database_file_object(name) : nullptr;
      if (database == nullptr || database->pMethods != &kIoMethods) return SQLITE_CANTOPEN;
      f->main = impl_of(database).main;
      f->scratch.resize(kJournalPageNumberSize + kPageSize);
      break;
    }
    case FileKind::kTemp: {
      auto temp = TempFileCipher::create();
      if (!temp) return SQLITE_IOERR;
      f->temp.emplace(std::move(*temp));
      break;
    }
    case FileKind::kPlain:
      break;
  }
  sqlite3_vfs* below = below_of(vfs);
  const int rc = below->xOpen(below, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods != nullptr) f->real->pMethods->xClose(f->real);
    return rc;
  }
  cipher_file->impl = f.release();
  cipher_file->base.pMethods = &kIoMethods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xDelete(below, name, sync_dir);
}
int x_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xAccess(below, name, flags, out);
}
int x_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xFullPathname(below, name, size, out);
}
void* x_dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xDlOpen(below, name);
}
void x_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* below = below_of(vfs);
  below->xDlError(below, size, out);
}
void (*x_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xDlSym(below, handle, symbol);
}
void x_dl_close(sqlite3_vfs* vfs, void* handle) {
  sqlite3_vfs* below = below_of(vfs);
  below->xDlClose(below, handle);
}
int x_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xRandomness(below, size, out);
}
int x_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xSleep(below, microseconds);
}
int x_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xCurrentTime(below, out);
}
int x_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* below = below_of(vfs);
  return below->xGetLastError != nullptr ? below->xGetLastError(below, size, out) : 0;
}
int x_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* below = below_of(vfs);
  if (below->iVersion >= 2 && below->xCurrentTimeInt64 != nullptr) return below->xCurrentTimeInt64(below, out);
  double days = 0;
  const int rc = below->xCurrentTime(below, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

std::mutex g_registry_mutex;
// Registered VFS objects must outlive every connection, so they are never freed.
std::vector<CipherVfs*>* g_registry = new std::vector<CipherVfs*>();

}  // namespace

tl::expected<void, std::string> register_cipher_vfs(const char* name, const char* base_name) {
  std::lock_guard lock(g_registry_mutex);
  for (const CipherVfs* existing : *g_registry) {
    if (existing->name == name) return {};
  }
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) {
    return tl::unexpected(std::string("SQLite could not be initialised: ") + sqlite3_errstr(rc));
  }
  sqlite3_vfs* below = sqlite3_vfs_find(base_name);
  if (below == nullptr) return tl::unexpected(std::string("no SQLite VFS to build the cipher on"));
  auto* cipher_vfs = new CipherVfs();
  cipher_vfs->below = below;
  cipher_vfs->name = name;
  sqlite3_vfs& v = cipher_vfs->vfs;
  v.iVersion = 2;
  v.szOsFile = static_cast<int>(kRealOffset) + below->szOsFile;
  v.mxPathname = below->mxPathname;
  v.zName = cipher_vfs->name.c_str();
  v.pAppData = cipher_vfs;
  v.xOpen = x_open;
  v.xDelete = x_delete;
  v.xAccess = x_access;
  v.xFullPathname = x_full_pathname;
  v.xDlOpen = x_dl_open;
  v.xDlError = x_dl_error;
  v.xDlSym = x_dl_sym;
  v.xDlClose = x_dl_close;
  v.xRandomness = x_randomness;
  v.xSleep = x_sleep;
  v.xCurrentTime = x_current_time;
  v.xGetLastError = x_get_last_error;
  v.xCurrentTimeInt64 = x_current_time_int64;
  if (const int rc = sqlite3_vfs_register(&v, 0); rc != SQLITE_OK) {
    delete cipher_vfs;
    return tl::unexpected(std::string("the cipher VFS could not be registered: ") + sqlite3_errstr(rc));
  }
  g_registry->push_back(cipher_vfs);
  return {};
}

int open_encrypted(const char* filename, sqlite3** db, int flags, ByteView key, CipherFailure* open_failure,
                   const char* vfs_name) {
  *db = nullptr;
  if (key.size() != sqlcipher::kKeySize) return SQLITE_MISUSE;
  CipherFailure failure;
  t_pending_key = key.data();
  t_open_failure = &failure;
  const int rc = sqlite3_open_v2(filename, db, flags, vfs_name);
  t_pending_key = nullptr;  // not consumed when the open failed early
  t_open_failure = nullptr;
  if (open_failure != nullptr) *open_failure = failure;
  return rc;
}

CipherFailure last_cipher_failure(sqlite3* db) {
  CipherFailure failure;
  if (sqlite3_file_control(db, "main", kFcntlLastFailure, &failure) != SQLITE_OK) return {};
  return failure;
}

}  // namespace jb::store
