#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

using DbRow = std::vector<std::string>;
using DbRows = std::vector<DbRow>;

// The service's metadata store: one SQLite connection in WAL mode, shared by
// every request thread behind one lock. Values travel as text; SQLite's
// column affinity turns numbers back into integers.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the database file, making a new one (readable by the owner
    // only) when none exists. Refuses an existing file that is empty or
    // fails SQLite's quick integrity check, with the reason.
    bool open(const std::string& path, std::string* error);
    bool exec(const std::string& sql, const std::vector<std::string>& params = {}, DbRows* rows = nullptr);
    // One statement committed to the log without waiting for the disk: it
    // outlives a killed process but a power cut may take it back. For
    // records that a later, synced commit or a check at start makes good.
    bool execUnsynced(const std::string& sql, const std::vector<std::string>& params = {});
    // First column of the first row, or the fallback when there is none.
    std::string value(const std::string& sql, const std::vector<std::string>& params = {}, const std::string& fallback = "");
    int64_t lastInsertId();
    std::string lastError();
    // True when the last failed statement failed for want of disk space.
    bool lastFailureWasFull();
    bool inTransaction();
    // Held by a caller that needs several statements to stand together.
    std::recursive_mutex& mutex() { return mutex_; }

    // Between these two, queries on the calling thread may be answered from
    // answers kept since the database last changed. Every request asks the
    // same few questions (whose key, which file, which policies); a change
    // made here drops the kept answers at once, and one committed by another
    // process (an admin command) is noticed when reads are cached again.
    void beginCachedReads();
    void endCachedReads();

private:
    bool fail(const std::string& message, std::string* error);
    bool openConnection(const std::string& path, int flags);
    bool checkIntegrity(const std::string& path);
    bool createFile(const std::string& path);
    static void syncDirectoryOf(const std::string& path);
    static void keepPrivate(const std::string& path);
    bool createSchema();
    // Several statements without parameters, as one script.
    bool execScript(const char* sql);
    sqlite3_stmt* statement(const std::string& sql);

    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    std::string error_;
    int failure_ = 0;
    // Prepared once and reused: every request runs the same few queries.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::unordered_map<std::string, DbRows> reads_;
    int64_t dataVersion_ = -1;
    bool readCached(const std::string& key, DbRows* rows);
    void keepRead(std::string key, DbRows::const_iterator from, DbRows::const_iterator to);
};

// Runs statements as one transaction; rolls back unless committed. A
// transaction that could not begin must not be written through: its
// statements would each commit on their own.
class DbTransaction {
public:
    explicit DbTransaction(Database& db);
    ~DbTransaction();
    bool active() const { return active_; }
    // False when nothing was committed; the transaction is then over.
    bool commit();

private:
    Database& db_;
    std::lock_guard<std::recursive_mutex> lock_;
    bool active_ = false;
    bool done_ = false;
};

}  // namespace tarnwick
