#pragma once

#include "server/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

struct User {
    int64_t id = 0;
    int64_t companyId = 0;
    std::string companyCode;
    std::string devicePolicy;
    std::string name;
    std::string passwordHash;
    std::string fullname;
    bool manager = false;
    int64_t quota = 0;  // 0: no limit
    bool suspended = false;
    // The sign-in's access key when the user came from one, else the
    // account's own identifiers (which no request accepts).
    std::string userKey;
    std::string qelId;
    std::string varId;

    std::string privateTree() const { return "u" + std::to_string(id); }
    std::string sharedTree() const { return "s" + std::to_string(companyId); }
    std::string authorization() const { return qelId + ":" + varId + ":" + companyCode + ":" + userKey; }
};

struct ShareAccess {
    bool member = false;
    bool readOnly = false;
};

// Companies, users, devices, shares, policies and notices, and the access
// keys handed out at sign-in.
class AccountStore {
public:
    explicit AccountStore(Database& db) : db_(db) {}

    // A key unused for longer than this ends; the next request must sign in.
    void setKeyIdleSeconds(int64_t seconds) { keyIdleSeconds_ = seconds; }
    // Rewrites passwords stored in plain text by older versions as hashes.
    bool hashPlainPasswords(std::string* error);
    // Forgets keys that have been idle too long.
    void dropIdleKeys();

    std::optional<int64_t> companyId(const std::string& code);
    std::optional<User> user(const std::string& companyCode, const std::string& name);
    bool passwordMatches(const User& user, const std::string& password);
    // A new access key for the user; the returned user carries it.
    std::optional<User> startSession(const User& user);
    // The user behind a live four-part authorization, or behind a live key
    // alone; either use keeps the key alive.
    std::optional<User> userByAuthorization(const std::string& value);
    std::optional<User> userByKey(const std::string& userKey);
    bool deviceKnown(int64_t userId, const std::string& device);
    void addDevice(int64_t userId, const std::string& device);
    // Stores the new password and ends every key of the user but keptKey
    // (the key of the sign-in that made the change, empty for none).
    bool setPassword(int64_t userId, const std::string& password, const std::string& keptKey);
    int64_t usedBytes(const User& user);
    // What every storage reply reports, read in one statement.
    struct ReplyFacts {
        int64_t usedBytes = 0;
        std::string notice;
        std::vector<std::pair<std::string, std::string>> policies;
    };
    ReplyFacts replyFacts(const User& user);
    std::vector<std::pair<std::string, std::string>> policies(int64_t companyId);
    std::string policy(int64_t companyId, const std::string& header);
    std::string latestNotice(int64_t companyId);
    std::optional<std::string> noticeText(int64_t companyId, const std::string& version);
    ShareAccess shareAccess(const User& user, const std::string& share);
    std::vector<std::string> visibleShares(const User& user);
    std::string fullName(int64_t companyId, const std::string& userName);

    // Administration; false with a reason when refused. The add commands
    // refuse what exists: adding a company again must not quietly open it
    // to every device.
    bool addCompany(const std::string& code, const std::string& devicePolicy, std::string* error);
    bool setDevicePolicy(const std::string& code, const std::string& devicePolicy, std::string* error);
    bool addUser(const std::string& code, const std::string& name, const std::string& password, const std::string& fullname, bool manager,
                 int64_t quota, std::string* error);
    bool addDevice(const std::string& code, const std::string& name, const std::string& device, std::string* error);
    bool addShare(const std::string& code, const std::string& folder, const std::vector<std::pair<std::string, bool>>& members, std::string* error);
    // Adds members to an existing shared folder, or changes whether they may write.
    bool setShareMembers(const std::string& code, const std::string& folder, const std::vector<std::pair<std::string, bool>>& members,
                         std::string* error);
    bool setPolicy(const std::string& code, const std::string& header, const std::string& value, std::string* error);
    bool addNotice(const std::string& code, const std::string& version, const std::string& text, std::string* error);
    bool suspend(const std::string& code, const std::string& name, std::string* error);

private:
    static bool knownDevicePolicy(const std::string& devicePolicy, std::string* error);
    std::string shareId(int64_t companyId, const std::string& folder);
    std::optional<User> userWhere(const std::string& condition, const std::vector<std::string>& params);
    std::optional<User> sessionWhere(const std::string& condition, const std::vector<std::string>& params);

    Database& db_;
    int64_t keyIdleSeconds_ = 24 * 3600;
};

}  // namespace tarnwick
