#include "server/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS companies(
  id INTEGER PRIMARY KEY, code TEXT UNIQUE NOT NULL, device_policy TEXT NOT NULL DEFAULT 'any');
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, name TEXT NOT NULL, password TEXT NOT NULL,
  fullname TEXT NOT NULL DEFAULT '', manager INTEGER NOT NULL DEFAULT 0, quota INTEGER NOT NULL DEFAULT 0,
  suspended INTEGER NOT NULL DEFAULT 0, userkey TEXT UNIQUE NOT NULL, qelid TEXT NOT NULL, varid TEXT NOT NULL,
  UNIQUE(company_id, name));
CREATE TABLE IF NOT EXISTS devices(
  user_id INTEGER NOT NULL, device_id TEXT NOT NULL, UNIQUE(user_id, device_id));
CREATE TABLE IF NOT EXISTS policies(
  company_id INTEGER NOT NULL, header TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(company_id, header));
CREATE TABLE IF NOT EXISTS notices(
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, version TEXT NOT NULL, text TEXT NOT NULL,
  UNIQUE(company_id, version));
CREATE TABLE IF NOT EXISTS shares(
  id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, name TEXT NOT NULL, UNIQUE(company_id, name));
CREATE TABLE IF NOT EXISTS share_members(
  share_id INTEGER NOT NULL, user_id INTEGER NOT NULL, readonly INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(share_id, user_id));
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY, tree TEXT NOT NULL, path TEXT NOT NULL, parent TEXT NOT NULL,
  name TEXT NOT NULL, is_folder INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0, md5 TEXT NOT NULL DEFAULT '',
  blob TEXT NOT NULL DEFAULT '', timestamp INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL DEFAULT '', modified TEXT NOT NULL DEFAULT '',
  owner TEXT NOT NULL DEFAULT '', ownername TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '', authorname TEXT NOT NULL DEFAULT '',
  editpermission INTEGER NOT NULL DEFAULT 0, deviceid TEXT NOT NULL DEFAULT '',
  lock_user TEXT NOT NULL DEFAULT '', lock_username TEXT NOT NULL DEFAULT '', lock_time TEXT NOT NULL DEFAULT '',
  UNIQUE(tree, path));
CREATE INDEX IF NOT EXISTS entries_parent ON entries(tree, parent);
CREATE TABLE IF NOT EXISTS usage(
  tree TEXT NOT NULL, owner TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(tree, owner));
CREATE TRIGGER IF NOT EXISTS usage_insert AFTER INSERT ON entries WHEN NEW.is_folder = 0 BEGIN
  INSERT OR IGNORE INTO usage(tree, owner) VALUES(NEW.tree, NEW.owner);
  UPDATE usage SET bytes = bytes + NEW.size WHERE tree = NEW.tree AND owner = NEW.owner;
END;
CREATE TRIGGER IF NOT EXISTS usage_delete AFTER DELETE ON entries WHEN OLD.is_folder = 0 BEGIN
  UPDATE usage SET bytes = bytes - OLD.size WHERE tree = OLD.tree AND owner = OLD.owner;
END;
CREATE TRIGGER IF NOT EXISTS usage_update AFTER UPDATE OF tree, owner, size, is_folder ON entries BEGIN
  UPDATE usage SET bytes = bytes - OLD.size WHERE OLD.is_folder = 0 AND tree = OLD.tree AND owner = OLD.owner;
  INSERT OR IGNORE INTO usage(tree, owner) SELECT NEW.tree, NEW.owner WHERE NEW.is_folder = 0;
  UPDATE usage SET bytes = bytes + NEW.size WHERE NEW.is_folder = 0 AND tree = NEW.tree AND owner = NEW.owner;
END;
CREATE TABLE IF NOT EXISTS uploads(
  id INTEGER PRIMARY KEY AUTOINCREMENT, tree TEXT NOT NULL, path TEXT NOT NULL, md5 TEXT NOT NULL, size INTEGER NOT NULL,
  offset INTEGER NOT NULL DEFAULT 0, base_timestamp TEXT NOT NULL DEFAULT '', started INTEGER NOT NULL,
  partial TEXT NOT NULL DEFAULT '', UNIQUE(tree, path, md5, size));
CREATE TABLE IF NOT EXISTS links(
  key TEXT PRIMARY KEY, tree TEXT NOT NULL, path TEXT NOT NULL, password TEXT NOT NULL,
  expires INTEGER NOT NULL, remaining INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  userkey TEXT PRIMARY KEY, user_id INTEGER NOT NULL, qelid TEXT NOT NULL, varid TEXT NOT NULL,
  last_used INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS prints(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, key TEXT NOT NULL, file_name TEXT NOT NULL,
  print_id TEXT NOT NULL, upload_date TEXT NOT NULL, end_date TEXT NOT NULL, access_key TEXT NOT NULL,
  result_code TEXT NOT NULL DEFAULT '0', picture TEXT NOT NULL DEFAULT '');
)SQL";

// Columns added after databases were made without them.
struct AddedColumn {
    const char* table;
    const char* name;
    const char* declaration;
};
const AddedColumn kAddedColumns[] = {
    {"prints", "result_code", "TEXT NOT NULL DEFAULT '0'"},
    {"prints", "picture", "TEXT NOT NULL DEFAULT ''"},
    {"uploads", "partial", "TEXT NOT NULL DEFAULT ''"},
};

// An upload's number marks it busy while a chunk arrives and keys its
// digest, so a number once given must never come back: a plain
// rowid does come back once the highest upload is committed or dropped,
// and a new upload would then be taken for that one. Older databases get
// their table made again with the same rows and numbers.
const char* kUploadsNeverReused = R"SQL(
CREATE TABLE uploads_numbered(
  id INTEGER PRIMARY KEY AUTOINCREMENT, tree TEXT NOT NULL, path TEXT NOT NULL, md5 TEXT NOT NULL,
  size INTEGER NOT NULL, offset INTEGER NOT NULL DEFAULT 0, base_timestamp TEXT NOT NULL DEFAULT '',
  started INTEGER NOT NULL, UNIQUE(tree, path, md5, size));
INSERT INTO uploads_numbered(id, tree, path, md5, size, offset, base_timestamp, started)
  SELECT id, tree, path, md5, size, offset, base_timestamp, started FROM uploads;
DROP TABLE uploads;
ALTER TABLE uploads_numbered RENAME TO uploads;
)SQL";

}  // namespace

Database::~Database()
{
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    if (db_)
        sqlite3_close(db_);
}

sqlite3_stmt* Database::statement(const std::string& sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
        return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

bool Database::open(const std::string& path, std::string* error)
{
    std::lock_guard lock(mutex_);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return fail(path + ": " + std::strerror(errno), error);
        if (!createFile(path))
            return fail(error_, error);
    } else if (st.st_size == 0) {
        // A new database is made whole under another name before it takes
        // this one, so an empty file here was cut short or made by someone
        // else; starting empty would look like lost accounts and files.
        return fail(path +
                        " is empty, so it holds no accounts; restore it from a backup, or remove it to "
                        "start with a new database",
                    error);
    } else {
        keepPrivate(path);
    }
    if (!openConnection(path, SQLITE_OPEN_READWRITE))
        return fail(error_, error);
    // WAL with full sync: a committed upload survives a crash of the process
    // and of the machine alike.
    if (!checkIntegrity(path) || !exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") || !createSchema())
        return fail(error_, error);
    return true;
}

bool Database::fail(const std::string& message, std::string* error)
{
    error_ = message;
    if (error)
        *error = message;
    if (db_) {
        for (auto& [sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }
    return false;
}

// Every call on the connection holds mutex_, so SQLite's own locking per
// call would only be paid twice.
bool Database::openConnection(const std::string& path, int flags)
{
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error_ = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open database");
        return false;
    }
    sqlite3_busy_timeout(db_, 10000);
    return true;
}

bool Database::checkIntegrity(const std::string& path)
{
    DbRows rows;
    if (!exec("PRAGMA quick_check", {}, &rows)) {
        error_ = path + " cannot be read as a database (" + error_ + "); restore it from a backup";
        return false;
    }
    if (rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == "ok")
        return true;
    std::string first = rows.empty() || rows[0].empty() ? "no answer" : rows[0][0];
    error_ = path + " is damaged (" + first + "); restore it from a backup";
    return false;
}

// The file gets its schema and WAL mode under a name of its own and is
// linked into place only then, so the database path never names a half-made
// file, and a link never replaces one another process made meanwhile.
bool Database::createFile(const std::string& path)
{
    std::string fresh = path + ".new-" + std::to_string(::getpid());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((fresh + suffix).c_str());
    // Made here so the file is the owner's alone whatever the umask says;
    // SQLite gives its -wal and -shm files the same mode.
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = fresh + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    bool made = openConnection(fresh, SQLITE_OPEN_READWRITE) && exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL") && createSchema();
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    statements_.clear();
    if (db_ && sqlite3_close(db_) != SQLITE_OK)
        made = false;
    db_ = nullptr;
    if (made && ::link(fresh.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        error_ = path + ": " + std::strerror(errno);
        made = false;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((fresh + suffix).c_str());
    if (made)
        syncDirectoryOf(path);
    return made;
}

void Database::syncDirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Files written by older versions were readable by everyone on the machine.
void Database::keepPrivate(const std::string& path)
{
    struct stat st {};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string file = path + suffix;
        if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(file.c_str(), st.st_mode & 0700);
    }
}

// The byte totals every reply reports are kept by triggers in the same
// transaction as each change of an entry, so they cannot drift from the
// entries. A database from before the totals gets them counted once, in the
// transaction that makes the triggers, so no change slips in between.
bool Database::createSchema()
{
    DbTransaction tx(*this);
    if (!tx.active())
        return false;
    bool counted = !value("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'usage'").empty();
    if (!execScript(kSchema))
        return false;
    // Made again before columns are added, since it copies the first ones only.
    std::string uploads = value("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'uploads'");
    if (uploads.find("AUTOINCREMENT") == std::string::npos && !execScript(kUploadsNeverReused))
        return false;
    for (const auto& column : kAddedColumns) {
        DbRows rows;
        if (!exec(std::string("PRAGMA table_info(") + column.table + ")", {}, &rows))
            return false;
        bool present = std::any_of(rows.begin(), rows.end(), [&column](const DbRow& row) { return row.size() > 1 && row[1] == column.name; });
        if (!present && !exec(std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.name + " " + column.declaration))
            return false;
    }
    // Partial files of older versions keep the names they have.
    if (!exec("UPDATE uploads SET partial = id WHERE partial = ''"))
        return false;
    if (!counted && !exec("INSERT INTO usage(tree, owner, bytes) SELECT tree, owner, SUM(size) FROM entries "
                          "WHERE is_folder = 0 GROUP BY tree, owner"))
        return false;
    return tx.commit();
}

bool Database::execScript(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error_ = message ? message : "schema failed";
    sqlite3_free(message);
    return false;
}

namespace {

// Reads are kept only on threads inside beginCachedReads().
thread_local int cachedReadDepth = 0;
constexpr size_t kMostKeptReads = 1024;
// A listing's answer is large and rarely asked twice; keeping it costs more than it saves.
constexpr size_t kMostKeptRows = 16;

bool isSelect(const std::string& sql)
{
    return sql.size() > 6 && strncasecmp(sql.c_str(), "SELECT", 6) == 0;
}

// Lengths first, so no parameter's text can pass for another split.
std::string readKey(const std::string& sql, const std::vector<std::string>& params)
{
    std::string key = sql;
    for (const auto& p : params)
        key.append("\x1f").append(std::to_string(p.size())).append(":").append(p);
    return key;
}

}  // namespace

void Database::beginCachedReads()
{
    std::lock_guard lock(mutex_);
    if (cachedReadDepth++ > 0 || !db_)
        return;
    // Changes committed through other connections since the last look.
    sqlite3_stmt* stmt = statement("PRAGMA data_version");
    if (!stmt)
        return;
    int64_t version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    if (version != dataVersion_ || version < 0)
        reads_.clear();
    dataVersion_ = version;
}

void Database::endCachedReads()
{
    if (cachedReadDepth > 0)
        --cachedReadDepth;
}

bool Database::readCached(const std::string& key, DbRows* rows)
{
    auto it = reads_.find(key);
    if (it == reads_.end())
        return false;
    rows->insert(rows->end(), it->second.begin(), it->second.end());
    return true;
}

void Database::keepRead(std::string key, DbRows::const_iterator from, DbRows::const_iterator to)
{
    if (to - from > static_cast<std::ptrdiff_t>(kMostKeptRows))
        return;
    if (reads_.size() >= kMostKeptReads)
        reads_.clear();
    reads_.emplace(std::move(key), DbRows(from, to));
}

bool Database::exec(const std::string& sql, const std::vector<std::string>& params, DbRows* rows)
{
    std::lock_guard lock(mutex_);
    const bool select = isSelect(sql);
    std::string key;
    if (select && rows && cachedReadDepth > 0) {
        key = readKey(sql, params);
        if (readCached(key, rows))
            return true;
    }
    // Anything but a query may change what the kept answers say, even when
    // it fails part way or only ends a transaction.
    if (!select)
        reads_.clear();
    sqlite3_stmt* stmt = statement(sql);
    if (!stmt)
        return false;
    const size_t before = rows ? rows->size() : 0;
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!rows)
            continue;
        DbRow row;
        int n = sqlite3_column_count(stmt);
        row.reserve(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            int len = sqlite3_column_bytes(stmt, c);
            row.emplace_back(text ? std::string(reinterpret_cast<const char*>(text), len) : std::string());
        }
        rows->push_back(std::move(row));
    }
    bool ok = rc == SQLITE_DONE;
    if (!ok) {
        error_ = sqlite3_errmsg(db_);
        failure_ = rc;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (ok && !key.empty())
        keepRead(std::move(key), rows->begin() + static_cast<std::ptrdiff_t>(before), rows->end());
    return ok;
}

bool Database::execUnsynced(const std::string& sql, const std::vector<std::string>& params)
{
    std::lock_guard lock(mutex_);
    if (!exec("PRAGMA synchronous=NORMAL"))
        return false;
    bool ok = exec(sql, params);
    // Back before the lock goes, so no other commit runs unsynced.
    int failure = failure_;
    std::string error = error_;
    exec("PRAGMA synchronous=FULL");
    failure_ = failure;
    error_ = error;
    return ok;
}

std::string Database::value(const std::string& sql, const std::vector<std::string>& params, const std::string& fallback)
{
    DbRows rows;
    if (!exec(sql, params, &rows) || rows.empty() || rows[0].empty())
        return fallback;
    return rows[0][0];
}

int64_t Database::lastInsertId()
{
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(db_);
}

std::string Database::lastError()
{
    std::lock_guard lock(mutex_);
    return error_;
}

bool Database::lastFailureWasFull()
{
    std::lock_guard lock(mutex_);
    return (failure_ & 0xff) == SQLITE_FULL;
}

bool Database::inTransaction()
{
    std::lock_guard lock(mutex_);
    return db_ && !sqlite3_get_autocommit(db_);
}

DbTransaction::DbTransaction(Database& db) : db_(db), lock_(db.mutex())
{
    active_ = db_.exec("BEGIN IMMEDIATE");
}

DbTransaction::~DbTransaction()
{
    if (active_ && !done_)
        db_.exec("ROLLBACK");
}

bool DbTransaction::commit()
{
    if (!active_ || done_)
        return false;
    done_ = true;
    if (db_.exec("COMMIT"))
        return true;
    // A commit refused for want of space may leave the transaction open
    // (or SQLite may have rolled it back already); either way it ends here.
    if (db_.inTransaction())
        db_.exec("ROLLBACK");
    return false;
}

}  // namespace tarnwick
