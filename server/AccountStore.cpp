/*
 * Keeps accounts, sign-in keys, devices, shares, policies and notices in the database, reading and
 * writing them through parameterised statements on db_. A sign-in checks the password with
 * passwordMatches, and then startSession writes a row to sessions. Later requests find their user
 * through userByAuthorization or userByKey; both go through sessionWhere, which ends idle keys and
 * refreshes last_used. The administration methods check their input and return false with a
 * message in *error. They group multi-step writes in a DbTransaction that is committed only on
 * success. Users map to entry trees "u<id>" and companies to "s<companyId>", which are the trees
 * addUser and addShare write their starting folders under.
 */
#include "server/AccountStore.h"

#include "server/PasswordHash.h"
#include "server/ProvenPasswords.h"
#include "server/ServerText.h"

#include <algorithm>

namespace tarnwick {

namespace {

// userOf reads columns by position, so the first thirteen columns of this list and of
// kSessionColumns must stay in this order.
const char* kUserColumns =
    "SELECT u.id, u.company_id, c.code, c.device_policy, u.name, u.password, u.fullname, u.manager, u.quota, "
    "u.suspended, u.userkey, u.qelid, u.varid FROM users u JOIN companies c ON c.id = u.company_id WHERE ";

// The same user columns, with the key's identifiers and its last use.
const char* kSessionColumns =
    "SELECT u.id, u.company_id, c.code, c.device_policy, u.name, u.password, u.fullname, u.manager, u.quota, "
    "u.suspended, s.userkey, s.qelid, s.varid, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id "
    "JOIN companies c ON c.id = u.company_id WHERE ";

// Folders every new account finds in My Folder. The favourites folder is
// there so it can be listed; clients keep it out of My Folder's own list.
const char* kStandardFolders[] = {"Photos", "Memo", "Recorder", ".Favorite."};

// Builds a User from a row in the column order of kUserColumns, and the flags are true only for
// the text "1". For a session row, columns 10 to 12 are the key's identifiers, so the User carries
// the sign-in's key rather than the account's.
User userOf(const DbRow& r)
{
    User u;
    u.id = ServerText::toInt(r[0]);
    u.companyId = ServerText::toInt(r[1]);
    u.companyCode = r[2];
    u.devicePolicy = r[3];
    u.name = r[4];
    u.passwordHash = r[5];
    u.fullname = r[6];
    u.manager = r[7] == "1";
    u.quota = ServerText::toInt(r[8]);
    u.suspended = r[9] == "1";
    u.userKey = r[10];
    u.qelId = r[11];
    u.varId = r[12];
    return u;
}

}  // namespace

// Appends the caller's WHERE condition to the user columns and takes the first row. A failed
// statement and a lookup with no match both give nullopt.
std::optional<User> AccountStore::userWhere(const std::string& condition, const std::vector<std::string>& params)
{
    DbRows rows;
    if (!db_.exec(std::string(kUserColumns) + condition, params, &rows) || rows.empty())
        return std::nullopt;
    return userOf(rows[0]);
}

// Does the same lookup over sessions, and also ends keys past the idle limit: a key whose
// last_used lies more than keyIdleSeconds_ in the past is deleted and treated as unknown.
std::optional<User> AccountStore::sessionWhere(const std::string& condition, const std::vector<std::string>& params)
{
    DbRows rows;
    if (!db_.exec(std::string(kSessionColumns) + condition, params, &rows) || rows.empty())
        return std::nullopt;
    User u = userOf(rows[0]);
    // Column 13 exists only in kSessionColumns.
    int64_t lastUsed = ServerText::toInt(rows[0][13]);
    int64_t now = ServerText::nowSeconds();
    if (now - lastUsed > keyIdleSeconds_) {
        db_.exec("DELETE FROM sessions WHERE userkey = ?", {u.userKey});
        return std::nullopt;
    }
    // Every request reads its key; writing the time at each would cost a
    // disk sync per request, and a tenth of the idle limit is close enough.
    int64_t step = std::clamp<int64_t>(keyIdleSeconds_ / 10, 1, 60);
    // With the default limit of 86400 s, the step is 8640 clamped to 60, so last_used is written
    // at most once a minute per key. A 300 s limit gives 30 s, and any limit under 10 s gives the
    // floor of 1 s.
    if (now - lastUsed >= step)
        db_.exec("UPDATE sessions SET last_used = ? WHERE userkey = ?", {std::to_string(now), u.userKey});
    return u;
}

// Only values that PasswordHash::isHash rejects are rewritten, so a second run leaves hashed rows
// alone. Any failed statement returns before commit, with the database's message in *error.
bool AccountStore::hashPlainPasswords(std::string* error)
{
    DbTransaction tx(db_);
    DbRows rows;
    if (!db_.exec("SELECT id, password FROM users", {}, &rows)) {
        *error = db_.lastError();
        return false;
    }
    for (const auto& r : rows) {
        if (PasswordHash::isHash(r[1]))
            continue;
        if (!db_.exec("UPDATE users SET password = ? WHERE id = ?", {PasswordHash::make(r[1]), r[0]})) {
            *error = db_.lastError();
            return false;
        }
    }
    return tx.commit();
}

// Uses the same cutoff as sessionWhere: a key is dropped when its last_used is earlier than now
// minus keyIdleSeconds_.
void AccountStore::dropIdleKeys()
{
    db_.exec("DELETE FROM sessions WHERE last_used < ?", {std::to_string(ServerText::nowSeconds() - keyIdleSeconds_)});
}

// An empty result is read as no such company.
std::optional<int64_t> AccountStore::companyId(const std::string& code)
{
    std::string id = db_.value("SELECT id FROM companies WHERE code = ?", {code});
    if (id.empty())
        return std::nullopt;
    return ServerText::toInt(id);
}

std::optional<User> AccountStore::user(const std::string& companyCode, const std::string& name)
{
    return userWhere("c.code = ? AND u.name = ?", {companyCode, name});
}

// ProvenPasswords holds hash and password pairs that have already matched, so a repeat with the
// same pair skips PasswordHash::matches. A pair is remembered only after a real match.
bool AccountStore::passwordMatches(const User& user, const std::string& password)
{
    auto& proven = ProvenPasswords::shared();
    if (proven.contains(user.passwordHash, password))
        return true;
    if (!PasswordHash::matches(user.passwordHash, password))
        return false;
    proven.remember(user.passwordHash, password);
    return true;
}

// Works on a copy, so the caller's User keeps the account's own identifiers while the returned one
// carries a fresh random key, qelid and varid. Returns nullopt when the insert fails.
std::optional<User> AccountStore::startSession(const User& user)
{
    User signedIn = user;
    signedIn.userKey = ServerText::randomHex(16);
    signedIn.qelId = "Q" + ServerText::randomHex(6);
    signedIn.varId = "V" + ServerText::randomHex(6);
    std::string now = std::to_string(ServerText::nowSeconds());
    std::string id = std::to_string(user.id);
    // Each sign-in makes a key, so the user's idle ones go here.
    db_.exec("DELETE FROM sessions WHERE user_id = ? AND last_used < ?", {id, std::to_string(ServerText::nowSeconds() - keyIdleSeconds_)});
    if (!db_.exec("INSERT INTO sessions(userkey, user_id, qelid, varid, last_used) VALUES(?, ?, ?, ?, ?)",
                  {signedIn.userKey, id, signedIn.qelId, signedIn.varId, now}))
        return std::nullopt;
    return signedIn;
}

// Expects exactly four non-empty parts in the order User::authorization() writes them: qelid,
// varid, company code and key. For example, "Q1:V2:ACME:k9" goes to the query, while "Q1:V2:ACME"
// and "Q1::ACME:k9" are refused before any query. The split relies on no part holding ':', which
// addCompany enforces for company codes.
std::optional<User> AccountStore::userByAuthorization(const std::string& value)
{
    std::vector<std::string> parts = ServerText::split(value, ':');
    if (parts.size() != 4)
        return std::nullopt;
    for (const auto& p : parts)
        if (p.empty())
            return std::nullopt;
    return sessionWhere("s.qelid = ? AND s.varid = ? AND c.code = ? AND s.userkey = ?", {parts[0], parts[1], parts[2], parts[3]});
}

// The key alone is enough here, without the other three parts.
std::optional<User> AccountStore::userByKey(const std::string& userKey)
{
    return sessionWhere("s.userkey = ?", {userKey});
}

bool AccountStore::deviceKnown(int64_t userId, const std::string& device)
{
    return !db_.value("SELECT 1 FROM devices WHERE user_id = ? AND device_id = ?", {std::to_string(userId), device}).empty();
}

void AccountStore::addDevice(int64_t userId, const std::string& device)
{
    // INSERT OR IGNORE makes a repeat registration of the same device a no-op.
    db_.exec("INSERT OR IGNORE INTO devices(user_id, device_id) VALUES(?, ?)", {std::to_string(userId), device});
}

// Both statements run inside one DbTransaction, which is committed only when both succeed.
bool AccountStore::setPassword(int64_t userId, const std::string& password, const std::string& keptKey)
{
    DbTransaction tx(db_);
    std::string id = std::to_string(userId);
    if (!db_.exec("UPDATE users SET password = ? WHERE id = ?", {PasswordHash::make(password), id}) ||
        !db_.exec("DELETE FROM sessions WHERE user_id = ? AND userkey <> ?", {id, keptKey}))
        return false;
    return tx.commit();
}

// Counts every usage row of the user's private tree, plus the rows of the company's shared tree
// whose owner is this user's name. COALESCE turns no rows into 0.
int64_t AccountStore::usedBytes(const User& user)
{
    return ServerText::toInt(db_.value("SELECT COALESCE(SUM(bytes), 0) FROM usage WHERE tree = ? OR (tree = ? AND owner = ?)",
                                       {user.privateTree(), user.sharedTree(), user.name}));
}

// Joins three queries with UNION ALL, each tagged in its first column: 0 for the usage sum, 1 for
// the newest notice version and 2 for each policy. ORDER BY 1, 2 keeps the policies sorted by
// header. The sum always yields one row, while with no notice the tag-1 row is absent and notice
// stays empty.
AccountStore::ReplyFacts AccountStore::replyFacts(const User& user)
{
    DbRows rows;
    std::string company = std::to_string(user.companyId);
    db_.exec(
        "SELECT 0, '', COALESCE(SUM(bytes), 0) FROM usage WHERE tree = ? OR (tree = ? AND owner = ?) "
        "UNION ALL SELECT 1, '', version FROM "
        "(SELECT version FROM notices WHERE company_id = ? ORDER BY id DESC LIMIT 1) "
        "UNION ALL SELECT 2, header, value FROM policies WHERE company_id = ? ORDER BY 1, 2",
        {user.privateTree(), user.sharedTree(), user.name, company, company}, &rows);
    ReplyFacts facts;
    // Any tag other than 0 or 1 is read as a policy row.
    for (auto& r : rows) {
        if (r[0] == "0")
            facts.usedBytes = ServerText::toInt(r[2]);
        else if (r[0] == "1")
            facts.notice = r[2];
        else
            facts.policies.emplace_back(r[1], r[2]);
    }
    return facts;
}

std::vector<std::pair<std::string, std::string>> AccountStore::policies(int64_t companyId)
{
    DbRows rows;
    // Headers come back sorted as stored, whereas policy() matches them without regard to case.
    db_.exec("SELECT header, value FROM policies WHERE company_id = ? ORDER BY header", {std::to_string(companyId)}, &rows);
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : rows)
        out.emplace_back(r[0], r[1]);
    return out;
}

std::string AccountStore::policy(int64_t companyId, const std::string& header)
{
    // lower() on both sides makes the lookup ignore case, so "X-Foo" finds a policy stored as
    // "x-foo".
    return db_.value("SELECT value FROM policies WHERE company_id = ? AND lower(header) = lower(?)", {std::to_string(companyId), header});
}

std::string AccountStore::latestNotice(int64_t companyId)
{
    // The highest id is the current notice, which is why addNotice deletes and reinserts a
    // republished version.
    return db_.value("SELECT version FROM notices WHERE company_id = ? ORDER BY id DESC LIMIT 1", {std::to_string(companyId)});
}

std::optional<std::string> AccountStore::noticeText(int64_t companyId, const std::string& version)
{
    DbRows rows;
    db_.exec("SELECT text FROM notices WHERE company_id = ? AND version = ?", {std::to_string(companyId), version}, &rows);
    // An unknown version gives nullopt, which differs from a notice whose text is empty.
    if (rows.empty())
        return std::nullopt;
    return rows[0][0];
}

// A membership row makes the user a member, read-only when its flag is "1". A manager gets full
// write access to any existing shared folder of the company, member or not. A folder that does not
// exist gives everyone {false, false}.
ShareAccess AccountStore::shareAccess(const User& user, const std::string& share)
{
    DbRows rows;
    db_.exec(
        "SELECT m.readonly FROM shares s JOIN share_members m ON m.share_id = s.id "
        "WHERE s.company_id = ? AND s.name = ? AND m.user_id = ?",
        {std::to_string(user.companyId), share, std::to_string(user.id)}, &rows);
    ShareAccess access;
    if (!rows.empty()) {
        access.member = true;
        access.readOnly = rows[0][0] == "1";
    }
    if (user.manager) {
        bool exists = !db_.value("SELECT 1 FROM shares WHERE company_id = ? AND name = ?", {std::to_string(user.companyId), share}).empty();
        if (exists)
            access = {true, false};
    }
    return access;
}

// Managers see every shared folder of the company and others see only those they belong to,
// matching what shareAccess grants. Both lists are sorted by name.
std::vector<std::string> AccountStore::visibleShares(const User& user)
{
    DbRows rows;
    if (user.manager)
        db_.exec("SELECT name FROM shares WHERE company_id = ? ORDER BY name", {std::to_string(user.companyId)}, &rows);
    else
        db_.exec(
            "SELECT s.name FROM shares s JOIN share_members m ON m.share_id = s.id "
            "WHERE s.company_id = ? AND m.user_id = ? ORDER BY s.name",
            {std::to_string(user.companyId), std::to_string(user.id)}, &rows);
    std::vector<std::string> out;
    for (auto& r : rows)
        out.push_back(r[0]);
    return out;
}

std::string AccountStore::fullName(int64_t companyId, const std::string& userName)
{
    return db_.value("SELECT fullname FROM users WHERE company_id = ? AND name = ?", {std::to_string(companyId), userName});
}

// Only these three values are accepted. Login acts on "registered" and "auto", and any other
// policy passes without a device check.
bool AccountStore::knownDevicePolicy(const std::string& devicePolicy, std::string* error)
{
    if (devicePolicy == "any" || devicePolicy == "auto" || devicePolicy == "registered")
        return true;
    *error = "device policy must be any, auto or registered";
    return false;
}

// ':' is refused because the company code is one of the four ':'-separated parts of an
// authorization.
bool AccountStore::addCompany(const std::string& code, const std::string& devicePolicy, std::string* error)
{
    if (code.empty() || code.find(':') != std::string::npos) {
        *error = "a company code may not be empty or hold ':'";
        return false;
    }
    if (!knownDevicePolicy(devicePolicy, error))
        return false;
    if (companyId(code)) {
        *error = "company already exists: " + code + " (device-policy changes its device policy)";
        return false;
    }
    if (!db_.exec("INSERT INTO companies(code, device_policy) VALUES(?, ?)", {code, devicePolicy})) {
        *error = db_.lastError();
        return false;
    }
    return true;
}

bool AccountStore::setDevicePolicy(const std::string& code, const std::string& devicePolicy, std::string* error)
{
    if (!knownDevicePolicy(devicePolicy, error))
        return false;
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    return db_.exec("UPDATE companies SET device_policy = ? WHERE id = ?", {devicePolicy, std::to_string(*company)});
}

// The company, the name and any duplicate are all checked before the transaction opens. The user
// row gets a hashed password, the name as fullname when none is given, and its own random key and
// identifiers.
bool AccountStore::addUser(const std::string& code, const std::string& name, const std::string& password, const std::string& fullname, bool manager,
                           int64_t quota, std::string* error)
{
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    if (name.empty() || name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
        *error = "a user name may not be empty or hold ':' or '/'";
        return false;
    }
    if (user(code, name)) {
        *error = "user already exists: " + code + "/" + name;
        return false;
    }
    DbTransaction tx(db_);
    std::string userKey = ServerText::randomHex(16);
    if (!db_.exec("INSERT INTO users(company_id, name, password, fullname, manager, quota, userkey, qelid, varid) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {std::to_string(*company), name, PasswordHash::make(password), fullname.empty() ? name : fullname, manager ? "1" : "0",
                   std::to_string(quota), userKey, "Q" + ServerText::randomHex(6), "V" + ServerText::randomHex(6)})) {
        *error = db_.lastError();
        return false;
    }
    // The new row's id names the private tree, which matches User::privateTree() for this user: id
    // 42 gives "u42".
    std::string tree = "u" + std::to_string(db_.lastInsertId());
    int64_t now = ServerText::nowSeconds();
    // Each standard folder becomes a top-level entry owned and authored by the new user, and
    // INSERT OR IGNORE leaves an existing entry as it is.
    for (const char* folder : kStandardFolders) {
        db_.exec(
            "INSERT OR IGNORE INTO entries(tree, path, parent, name, is_folder, timestamp, mtime, created, "
            "modified, owner, ownername, author, authorname) VALUES(?, ?, '', ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
            {tree, std::string("/") + folder, folder, std::to_string(ServerText::nowMillis()), std::to_string(now), ServerText::httpDate(now),
             ServerText::httpDate(now), name, fullname.empty() ? name : fullname, name, fullname.empty() ? name : fullname});
    }
    return tx.commit();
}

// Unlike addDevice(userId, device), this version refuses an unknown user, an empty identifier and
// a device that is already registered.
bool AccountStore::addDevice(const std::string& code, const std::string& name, const std::string& device, std::string* error)
{
    auto u = user(code, name);
    if (!u) {
        *error = "no such user: " + code + "/" + name;
        return false;
    }
    if (device.empty()) {
        *error = "a device identifier may not be empty";
        return false;
    }
    if (deviceKnown(u->id, device)) {
        *error = "device already registered: " + code + "/" + name + " " + device;
        return false;
    }
    addDevice(u->id, device);
    return true;
}

bool AccountStore::addShare(const std::string& code, const std::string& folder, const std::vector<std::pair<std::string, bool>>& members,
                            std::string* error)
{
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    // A folder is a single path component, so "a/b", "." and ".." are all refused.
    if (folder.empty() || folder.find('/') != std::string::npos || folder == "." || folder == "..") {
        *error = "a shared folder is one name without '/'";
        return false;
    }
    if (!shareId(*company, folder).empty()) {
        *error = "shared folder already exists: " + code + "/" + folder + " (share-members adds members)";
        return false;
    }
    // The share row, its top-level entry in the company tree "s<companyId>" and the members are
    // written in one transaction. setShareMembers runs before commit, and the && skips the commit
    // when it refuses a member.
    DbTransaction tx(db_);
    std::string cid = std::to_string(*company);
    db_.exec("INSERT OR IGNORE INTO shares(company_id, name) VALUES(?, ?)", {cid, folder});
    int64_t now = ServerText::nowSeconds();
    db_.exec(
        "INSERT OR IGNORE INTO entries(tree, path, parent, name, is_folder, timestamp, mtime, created, modified) "
        "VALUES(?, ?, '', ?, 1, ?, ?, ?, ?)",
        {"s" + cid, "/" + folder, folder, std::to_string(ServerText::nowMillis()), std::to_string(now), ServerText::httpDate(now),
         ServerText::httpDate(now)});
    return setShareMembers(code, folder, members, error) && tx.commit();
}

std::string AccountStore::shareId(int64_t companyId, const std::string& folder)
{
    return db_.value("SELECT id FROM shares WHERE company_id = ? AND name = ?", {std::to_string(companyId), folder});
}

// Each name is looked up within the company and upserted in turn. When a later name is unknown,
// the method returns false after the earlier members have been written; inside addShare these
// writes are then left uncommitted.
bool AccountStore::setShareMembers(const std::string& code, const std::string& folder, const std::vector<std::pair<std::string, bool>>& members,
                                   std::string* error)
{
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    const std::string share = shareId(*company, folder);
    if (share.empty()) {
        *error = "no such shared folder: " + code + "/" + folder;
        return false;
    }
    for (const auto& [name, readOnly] : members) {
        auto u = user(code, name);
        if (!u) {
            *error = "no such user: " + name;
            return false;
        }
        db_.exec(
            "INSERT INTO share_members(share_id, user_id, readonly) VALUES(?, ?, ?) "
            "ON CONFLICT(share_id, user_id) DO UPDATE SET readonly = excluded.readonly",
            {share, std::to_string(u->id), readOnly ? "1" : "0"});
    }
    return true;
}

bool AccountStore::setPolicy(const std::string& code, const std::string& header, const std::string& value, std::string* error)
{
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    // Upserts on (company_id, header), so setting a header again replaces its value.
    return db_.exec(
        "INSERT INTO policies(company_id, header, value) VALUES(?, ?, ?) "
        "ON CONFLICT(company_id, header) DO UPDATE SET value = excluded.value",
        {std::to_string(*company), header, value});
}

bool AccountStore::addNotice(const std::string& code, const std::string& version, const std::string& text, std::string* error)
{
    auto company = companyId(code);
    if (!company) {
        *error = "no such company: " + code;
        return false;
    }
    // A re-published version moves to the end so it becomes the current one.
    DbTransaction tx(db_);
    // With A then B published, republishing A gives it the highest id, and latestNotice returns A
    // again.
    db_.exec("DELETE FROM notices WHERE company_id = ? AND version = ?", {std::to_string(*company), version});
    db_.exec("INSERT INTO notices(company_id, version, text) VALUES(?, ?, ?)", {std::to_string(*company), version, text});
    return tx.commit();
}

bool AccountStore::suspend(const std::string& code, const std::string& name, std::string* error)
{
    auto u = user(code, name);
    if (!u) {
        *error = "no such user: " + code + "/" + name;
        return false;
    }
    // Only the flag is set; login and changePassword refuse an account once they read it.
    return db_.exec("UPDATE users SET suspended = 1 WHERE id = ?", {std::to_string(u->id)});
}

}  // namespace tarnwick
