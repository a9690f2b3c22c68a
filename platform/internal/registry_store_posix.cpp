/*
 * Stores each registry hive as an SQLite database and maps tree operations on key ids to SQL.
 * Opening checks or makes the root folder and file, connects, and confirms that both tables exist
 * before the connection is handed out. Operations then run prepared statements under the
 * connection's lock. Those that change data do their checks and writes in one immediate
 * transaction, so an early return rolls everything back. Lookups use the lower-cased name, while
 * the spelling first given is stored beside it for enumeration. SQLite results become Win32 codes,
 * and the path at fault waits in a per-thread slot until it is taken.
 */
#include "platform/internal/registry_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/internal/thread_text.h"
#include "vcl/StrConv.h"

namespace plat::reg {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// The registry holds the system's secrets: owner only.
constexpr uint32_t kRootFolderMode = 0700;
constexpr uint32_t kHiveFileMode = 0600;

// ---------------------------------------------------------------------------
// Root folder and hive file.

// Checks (and in kCreate mode makes) the root folder and the hive file.
// Failures note the path at fault.
uint32_t PrepareHiveFile(const std::string& root, const std::string& file,
                         Mode mode) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) {
    // A missing root is an ordinary "not found" for read and write opens, so no fault path is
    // noted; only kCreate goes on to make the folder.
    if (errno == ENOENT && mode != Mode::kCreate) return ERROR_FILE_NOT_FOUND;
    if (errno != ENOENT || !MakeFolders(root, kRootFolderMode)) {
      NoteFaultPath(root);
      return ERROR_ACCESS_DENIED;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    NoteFaultPath(root);
    return ERROR_ACCESS_DENIED;
  }
  if (mode != Mode::kCreate) {
    // Only existence is tested here. Whether the file is a usable database shows later, in Connect
    // and CheckSchema.
    if (stat(file.c_str(), &st) == 0) return ERROR_SUCCESS;
    if (errno == ENOENT) return ERROR_FILE_NOT_FOUND;
    NoteFaultPath(file);
    return ERROR_ACCESS_DENIED;
  }
  // Made here rather than by SQLite so that the mode is 0600 from the start;
  // SQLite gives its journal files the mode of the database file.
  if (!OpenOrCreateFile(file, kHiveFileMode).valid()) {
    // Saved first, because the stat below may overwrite errno.
    const int err = errno;
    // A new file needs a writable folder; an existing one, its own rights.
    const bool folder = stat(file.c_str(), &st) != 0;
    NoteFaultPath(folder ? root : file);
    return err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

uint32_t FromSqlite(int rc) {
  // The low byte of an extended code is its primary code: SQLITE_READONLY_DIRECTORY is 1544, and
  // 1544 & 0xff is 8, SQLITE_READONLY.
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_BADDB;
    case SQLITE_FULL:
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}

// ---------------------------------------------------------------------------
// One prepared statement.

class Stmt {
 public:
  // A prepare or bind error stays in rc_ and turns later binds into no-ops, so callers chain Bind
  // calls and test only what Step returns.
  Stmt(sqlite3* db, const char* sql) { rc_ = stmt_.Prepare(db, sql); }

  Stmt& Bind(int i, int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_.get(), i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view v) {
    if (rc_ == SQLITE_OK) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. SetValue depends on it: its
      // lower-cased temporary is gone before the statement is stepped.
      rc_ = sqlite3_bind_text(stmt_.get(), i, v.data(), static_cast<int>(v.size()),
                              SQLITE_TRANSIENT);
    }
    return *this;
  }
  Stmt& BindBlob(int i, const uint8_t* data, uint32_t size) {
    // A zero-length blob must still be a blob, not NULL.
    static const uint8_t kEmpty = 0;
    if (rc_ == SQLITE_OK) {
      rc_ = sqlite3_bind_blob(stmt_.get(), i, size ? data : &kEmpty,
                              static_cast<int>(size), SQLITE_TRANSIENT);
    }
    return *this;
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    // After SQLITE_DONE this returns the same code again instead of calling sqlite3_step, which
    // could run the statement a second time.
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
    rc_ = sqlite3_step(stmt_.get());
    return rc_;
  }

  // Columns count from 0 while Bind parameters count from 1. The column readers are valid only
  // while the last Step gave SQLITE_ROW.
  int64_t Int(int col) { return sqlite3_column_int64(stmt_.get(), col); }
  std::string Text(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    return p ? std::string(p, sqlite3_column_bytes(stmt_.get(), col)) : std::string();
  }
  std::vector<uint8_t> Blob(int col) {
    auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), col));
    // SQLite returns a null pointer for a zero-length blob, so an empty value comes back as an
    // empty vector.
    return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt_.get(), col))
             : std::vector<uint8_t>();
  }

 private:
  SqliteStatement stmt_;
  int rc_ = SQLITE_OK;
};

// Runs a statement that returns no rows; the SQLite result code.
int Exec(sqlite3* db, const char* sql) {
  // sqlite3_exec runs all the semicolon-separated statements in the text and stops at the first
  // error, which lets kSchema go through in one call.
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// BEGIN on construction, ROLLBACK on destruction unless committed. A write
// transaction takes the write lock at once so that its reads stay valid.
// Results are SQLite result codes.
class Transaction {
 public:
  // Declare it before the statements that use it: locals are destroyed in reverse order, so on an
  // early return those statements go first and the rollback runs last.
  Transaction(sqlite3* db, bool write) : db_(db) {
    rc_ = Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
    open_ = rc_ == SQLITE_OK;
  }
  ~Transaction() {
    if (open_) Exec(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  int rc() const { return rc_; }
  int Commit() {
    const int rc = Exec(db_, "COMMIT");
    // A failed COMMIT, for example with SQLITE_BUSY, can leave the transaction open, so open_
    // stays set and the destructor rolls back.
    if (rc == SQLITE_OK) open_ = false;
    return rc;
  }

 private:
  sqlite3* db_;
  int rc_;
  bool open_ = false;
};

thread_local internal::ThreadText t_fault_path;

// Keys form a tree of rows (id, parent, name, lower-case name); the hive's
// own key is row 1. Ids are never reused (AUTOINCREMENT), so a handle to a
// deleted key cannot land on a newer key.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " UNIQUE(parent, lname));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, lname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(key, lname));"
    "INSERT OR IGNORE INTO keys(id, parent, name, lname) VALUES(1, 0, '', '');";

}  // namespace

// ---------------------------------------------------------------------------
// Names and paths.

std::vector<std::string_view> SplitPath(std::string_view path) {
  // The parts are views into `path`, whose text must outlive them. For A\\B with two separators,
  // the ends found are 1, 2 and 4; the middle part is empty and dropped, leaving A and B. An empty
  // path gives no parts, which callers take as the parent key itself.
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

const char* HiveFileName(HKEY hive) {
  switch (hive) {
    case HKEY_CLASSES_ROOT: return "HKCR.db";
    case HKEY_CURRENT_USER: return "HKCU.db";
    case HKEY_LOCAL_MACHINE: return "HKLM.db";
    case HKEY_USERS: return "HKU.db";
    default: return nullptr;
  }
}

bool IsHive(HKEY key) { return HiveFileName(key) != nullptr; }

std::string RootFolder() { return SettingValue(kRegistryRootSetting); }

// ---------------------------------------------------------------------------
// One connection to a hive file.

void NoteFaultPath(std::string path) { t_fault_path.Set(path); }

std::string TakeFaultPath() { return t_fault_path.Take(); }

HiveDb::HiveDb(std::string file, bool writable) : file_(std::move(file)), writable_(writable) {}

uint32_t HiveDb::Fault(int rc) {
  const uint32_t err = FromSqlite(rc);
  // Success passes through with no path noted, so callers can return Fault(tx.Commit()) directly.
  // On failure this must run before any other call on the connection, since the extended code read
  // below belongs to the latest one.
  if (err == ERROR_SUCCESS) return err;
  // A write that needs a journal file beside the hive fails on the folder.
  if (sqlite3_extended_errcode(db_.get()) == SQLITE_READONLY_DIRECTORY) {
    NoteFaultPath(file_.substr(0, file_.rfind('/')));
  } else {
    NoteFaultPath(file_);
  }
  return err;
}

HiveDb::~HiveDb() = default;

uint32_t HiveDb::Open(HKEY hive, Mode mode, std::shared_ptr<HiveDb>* out) {
  std::string root = RootFolder();
  // `hive` must satisfy IsHive, because HiveFileName gives nullptr for other handles and that
  // cannot be appended to a string.
  std::string file = root + "/" + HiveFileName(hive);
  uint32_t err = PrepareHiveFile(root, file, mode);
  if (err != ERROR_SUCCESS) return err;

  auto db = std::shared_ptr<HiveDb>(new HiveDb(file, mode != Mode::kRead));
  {
    // Nobody else has it yet, but its connection is used only under its lock.
    vcl::MutexLock lock(db->mu_);
    // On failure the lock's scope ends before `db` is released, so the mutex is unlocked before
    // the object holding it is destroyed. `*out` is left untouched.
    if ((err = db->Connect(mode)) != ERROR_SUCCESS) return err;
  }
  *out = std::move(db);
  return ERROR_SUCCESS;
}

uint32_t HiveDb::Connect(Mode mode) {
  // SQLITE_OPEN_CREATE is left out on purpose: if the file vanishes after PrepareHiveFile, the
  // open fails instead of making a new file without the owner-only mode.
  int flags = (mode == Mode::kRead ? SQLITE_OPEN_READONLY
                                   : SQLITE_OPEN_READWRITE) |
              SQLITE_OPEN_FULLMUTEX;
  int rc = db_.Open(file_, flags);
  if (rc != SQLITE_OK) {
    NoteFaultPath(file_);
    return FromSqlite(rc);
  }
  // Set before the first statement, so that the schema transaction too waits up to five seconds
  // for another connection's lock.
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
  if (mode == Mode::kCreate) {
    // The schema text leaves existing tables and the root row alone, so opening an existing hive
    // with kCreate is harmless. Of two processes creating one hive together, the second waits for
    // the write lock and then finds the tables made.
    Transaction tx(db_.get(), true);
    if (tx.rc() != SQLITE_OK) return Fault(tx.rc());
    if ((rc = Exec(db_.get(), kSchema)) != SQLITE_OK) return Fault(rc);
    if ((rc = tx.Commit()) != SQLITE_OK) return Fault(rc);
  }
  return CheckSchema();
}

uint32_t HiveDb::KeyExists(int64_t id) {
  Stmt s(db_.get(), "SELECT 1 FROM keys WHERE id = ?");
  int rc = s.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fault(rc);
}

uint32_t HiveDb::Walk(int64_t parent,
                      const std::vector<std::string_view>& parts,
                      int64_t* id) {
  int64_t cur = parent;
  for (std::string_view part : parts) {
    Stmt s(db_.get(), "SELECT id FROM keys WHERE parent = ? AND lname = ?");
    int rc = s.Bind(1, cur).Bind(2, vcl::LowerCase(part)).Step();
    if (rc == SQLITE_DONE) {
      // Deleting a key removes its children too, so a miss may mean that the starting key itself
      // is gone. This second query decides which error applies.
      uint32_t err = KeyExists(parent);
      return err == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : err;
    }
    if (rc != SQLITE_ROW) return Fault(rc);
    cur = s.Int(0);
  }
  *id = cur;
  return parts.empty() ? KeyExists(parent) : ERROR_SUCCESS;
}

uint32_t HiveDb::CreatePath(int64_t parent,
                            const std::vector<std::string_view>& parts,
                            int64_t* id, bool* created) {
  // The write lock is taken before the parent is checked, so no other connection can delete the
  // parent between the check and the inserts.
  Transaction tx(db_.get(), true);
  if (tx.rc() != SQLITE_OK) return Fault(tx.rc());
  uint32_t err = KeyExists(parent);
  if (err != ERROR_SUCCESS) return err;
  *created = false;
  int64_t cur = parent;
  for (std::string_view part : parts) {
    Stmt find(db_.get(), "SELECT id FROM keys WHERE parent = ? AND lname = ?");
    int rc = find.Bind(1, cur).Bind(2, vcl::LowerCase(part)).Step();
    if (rc == SQLITE_ROW) {
      cur = find.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE) return Fault(rc);
    Stmt add(db_.get(), "INSERT INTO keys(parent, name, lname) VALUES(?, ?, ?)");
    rc = add.Bind(1, cur).Bind(2, part).Bind(3, vcl::LowerCase(part)).Step();
    if (rc != SQLITE_DONE) return Fault(rc);
    // The new row becomes the parent of the next part. For A\B\C where only A exists, as id 5, B
    // is added under 5 and C under B's new id, and both appear together at the commit.
    cur = sqlite3_last_insert_rowid(db_.get());
    *created = true;
  }
  *id = cur;
  // `*id` and `*created` are already set here, so they count only when this returns ERROR_SUCCESS;
  // a failed commit undoes the new rows.
  return Fault(tx.Commit());
}

uint32_t HiveDb::GetValue(int64_t key, std::string_view name, uint32_t* type,
                          std::vector<uint8_t>* data) {
  Stmt s(db_.get(), "SELECT type, data FROM vals WHERE key = ? AND lname = ?");
  int rc = s.Bind(1, key).Bind(2, vcl::LowerCase(name)).Step();
  if (rc == SQLITE_ROW) {
    *type = static_cast<uint32_t>(s.Int(0));
    *data = s.Blob(1);
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return Fault(rc);
  // A missing value and a deleted key both give no row, so the key is looked up to tell them
  // apart.
  uint32_t err = KeyExists(key);
  return err == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : err;
}

uint32_t HiveDb::SetValue(int64_t key, std::string_view name, uint32_t type,
                          const uint8_t* data, uint32_t size) {
  Transaction tx(db_.get(), true);
  if (tx.rc() != SQLITE_OK) return Fault(tx.rc());
  // The vals table has no foreign key to keys; this check inside the transaction is what stops a
  // value from being stored under a deleted key.
  uint32_t err = KeyExists(key);
  if (err != ERROR_SUCCESS) return err;
  // The update leaves `name` alone: setting "Path" and then "PATH" meets the same lname "path", so
  // the row keeps "Path" and takes the new type and data.
  Stmt s(db_.get(),
         "INSERT INTO vals(key, name, lname, type, data) VALUES(?, ?, ?, ?, ?)"
         " ON CONFLICT(key, lname) DO UPDATE SET"
         " type = excluded.type, data = excluded.data");
  s.Bind(1, key).Bind(2, name).Bind(3, vcl::LowerCase(name)).Bind(4, int64_t{type});
  int rc = s.BindBlob(5, data, size).Step();
  if (rc != SQLITE_DONE) return Fault(rc);
  return Fault(tx.Commit());
}

uint32_t HiveDb::DeleteValue(int64_t key, std::string_view name) {
  Transaction tx(db_.get(), true);
  if (tx.rc() != SQLITE_OK) return Fault(tx.rc());
  uint32_t err = KeyExists(key);
  if (err != ERROR_SUCCESS) return err;
  Stmt s(db_.get(), "DELETE FROM vals WHERE key = ? AND lname = ?");
  int rc = s.Bind(1, key).Bind(2, vcl::LowerCase(name)).Step();
  if (rc != SQLITE_DONE) return Fault(rc);
  if (sqlite3_changes(db_.get()) == 0) return ERROR_FILE_NOT_FOUND;
  return Fault(tx.Commit());
}

uint32_t HiveDb::DeleteKey(int64_t parent, std::string_view path, bool tree) {
  std::vector<std::string_view> parts = SplitPath(path);
  Transaction tx(db_.get(), true);
  if (tx.rc() != SQLITE_OK) return Fault(tx.rc());
  int64_t id = 0;
  uint32_t err = Walk(parent, parts, &id);
  if (err != ERROR_SUCCESS) return err;
  bool keep_self = parts.empty();
  if (!tree) {
    // Runs under the same write lock as the delete, so no subkey can be added in between.
    Stmt child(db_.get(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    int rc = child.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return Fault(rc);
  }
  if ((err = DeleteSubtree(id, keep_self)) != ERROR_SUCCESS) return err;
  return Fault(tx.Commit());
}

uint32_t HiveDb::Enum(bool values, int64_t key, uint32_t index,
                      std::string* name, uint32_t* type) {
  // Every call is a fresh query, so changes between calls shift positions: with values a, b and c,
  // deleting a after reading index 0 makes index 1 return c, and b is skipped.
  Stmt s(db_.get(), values ? "SELECT name, type FROM vals WHERE key = ?"
                             " ORDER BY lname LIMIT 1 OFFSET ?"
                           : "SELECT name, 0 FROM keys WHERE parent = ?"
                             " ORDER BY lname LIMIT 1 OFFSET ?");
  int rc = s.Bind(1, key).Bind(2, int64_t{index}).Step();
  if (rc == SQLITE_ROW) {
    *name = s.Text(0);
    if (type) *type = static_cast<uint32_t>(s.Int(1));
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return Fault(rc);
  uint32_t err = KeyExists(key);
  return err == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : err;
}

uint32_t HiveDb::CheckSchema() {
  Stmt s(db_.get(),
         "SELECT count(*) FROM sqlite_master"
         " WHERE type = 'table' AND name IN ('keys', 'vals')");
  int rc = s.Step();
  // SQLite reads the file lazily, so for read and write opens this is where a file that is no
  // database is first noticed, as SQLITE_NOTADB.
  if (rc != SQLITE_ROW) return Fault(rc);
  switch (s.Int(0)) {
    case 2: return ERROR_SUCCESS;
    case 0: return ERROR_FILE_NOT_FOUND;  // empty file, not yet set up
    default:
      NoteFaultPath(file_);
      return ERROR_BADDB;
  }
}

uint32_t HiveDb::DeleteSubtree(int64_t id, bool keep_self) {
  // The recursion starts at the key itself and follows parent links down. If 7 is under 5 and 8
  // under 7, starting at 5 gives 5, 7 and 8.
  static constexpr const char* kSubtree =
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
      " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";
  std::string vals = std::string(kSubtree) +
                     "DELETE FROM vals WHERE key IN (SELECT id FROM sub)";
  std::string keys = std::string(kSubtree) +
                     "DELETE FROM keys WHERE id IN (SELECT id FROM sub)"
                     " AND (?2 = 0 OR id <> ?1)";
  // Values go first, because the subtree is worked out afresh from the keys rows; with those rows
  // gone, the values of the lower keys could no longer be found. The caller's transaction makes
  // the two deletes one step.
  Stmt v(db_.get(), vals.c_str());
  int rc = v.Bind(1, id).Step();
  if (rc != SQLITE_DONE) return Fault(rc);
  Stmt k(db_.get(), keys.c_str());
  // With keep_self, ?2 is 1 and the row ?1 survives, so handles to it stay usable although its
  // values and subkeys are gone.
  rc = k.Bind(1, id).Bind(2, int64_t{keep_self}).Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : Fault(rc);
}

}  // namespace plat::reg
