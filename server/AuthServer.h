/*
 * Declares the authentication server: handle is its one public entry, and the four private
 * handlers each read the request and write their answer into the httplib response.
 */
#pragma once

#include "server/AccountStore.h"
#include "server/Database.h"
#include "server/EntryStore.h"
#include "server/LinkGuard.h"
#include "server/ServiceRouter.h"

#include <httplib.h>

namespace tarnwick {

// The authentication server: login, password change, notices, and the
// downloads of published web links.
class AuthServer {
public:
    AuthServer(Database& db, AccountStore& accounts, EntryStore& entries) : db_(db), accounts_(accounts), entries_(entries) {}

    void handle(const httplib::Request& req, httplib::Response& res, const BodyReader& body);

    static const char* kApplicationAuthorization;

private:
    void login(const std::string& userName, const httplib::Request& req, httplib::Response& res);
    void changePassword(const std::string& userKey, const httplib::Request& req, httplib::Response& res);
    void notice(const std::string& version, const httplib::Request& req, httplib::Response& res);
    void linkDownload(const std::string& key, const httplib::Request& req, httplib::Response& res);

    // Held by reference, so the database and stores given to the constructor must outlive the
    // server.
    Database& db_;
    AccountStore& accounts_;
    EntryStore& entries_;
    // Held by value, so each server owns its own guard.
    LinkGuard linkGuard_;
};

}  // namespace tarnwick
