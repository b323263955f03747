// tarnwick-server: the reference authentication and storage service.
//   tarnwick-server serve --data DIR [--listen ADDR] [--storage-port N] [--auth-port M]
//                         [--tls-cert FILE --tls-key FILE] [--faults FILE]
//                         [--max-request BYTES] [--max-file BYTES] [--key-idle SECONDS]
//                         [--max-connections N] [--request-log FILE]
//   tarnwick-server admin --data DIR COMMAND ...
#include "server/AccountStore.h"
#include "server/AuthServer.h"
#include "server/Database.h"
#include "server/EntryStore.h"
#include "server/FaultRules.h"
#include "server/HttpListener.h"
#include "server/ServerLimits.h"
#include "server/ServerText.h"
#include "server/ServerUsage.h"
#include "server/ServiceRouter.h"
#include "server/StorageServer.h"
#include "TarnwickVersion.h"

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace tarnwick;

namespace {

// Every account has a quota unless given one; "--quota 0" means no limit.
const char* kDefaultQuota = "10737418240";
// An access key nobody used for a day ends.
const char* kDefaultKeyIdle = "86400";

struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::pair<std::string, std::string>> repeated;
    std::vector<std::string> positional;
};

// Options take a value unless listed as flags.
Arguments parse(int argc, char** argv, int from)
{
    static const std::vector<std::string> flags = {"--manager"};
    Arguments a;
    for (int i = from; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            a.positional.push_back(word);
            continue;
        }
        if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
            a.options.insert_or_assign(word, std::string(1, '1'));
            continue;
        }
        std::string value = i + 1 < argc ? argv[++i] : "";
        a.options[word] = value;
        a.repeated.emplace_back(word, value);
    }
    return a;
}

int usage()
{
    std::cerr << ServerUsage::text();
    return 2;
}

bool openData(const std::string& dir, Database& db)
{
    std::error_code ec;
    for (const char* sub : {"", "/blobs", "/partial"})
        std::filesystem::create_directories(dir + sub, ec);
    std::string error;
    if (!db.open(dir + "/tarnwick.db", &error) || !AccountStore(db).hashPlainPasswords(&error)) {
        std::cerr << "tarnwick-server: cannot use the data folder " << dir << ": " << error << "\n";
        return false;
    }
    return true;
}

int admin(const Arguments& a)
{
    Database db;
    if (a.positional.empty() || !openData(a.options.at("--data"), db))
        return a.positional.empty() ? usage() : 1;
    AccountStore accounts(db);
    const auto& p = a.positional;
    const std::string& command = p[0];
    auto option = [&a](const std::string& name, const std::string& fallback) {
        auto it = a.options.find(name);
        return it == a.options.end() ? fallback : it->second;
    };
    std::string error;
    bool ok = false;
    if (command == "add-company" && p.size() == 2) {
        ok = accounts.addCompany(p[1], option("--device-policy", "any"), &error);
    } else if (command == "device-policy" && p.size() == 3) {
        ok = accounts.setDevicePolicy(p[1], p[2], &error);
    } else if (command == "add-user" && p.size() == 4) {
        ok = accounts.addUser(p[1], p[2], p[3], option("--name", ""), a.options.count("--manager") > 0,
                              ServerText::toInt(option("--quota", kDefaultQuota)), &error);
    } else if (command == "add-device" && p.size() == 4) {
        ok = accounts.addDevice(p[1], p[2], p[3], &error);
    } else if ((command == "add-share" || command == "share-members") && p.size() == 3) {
        std::vector<std::pair<std::string, bool>> members;
        for (const auto& [name, value] : a.repeated) {
            if (name == "--member")
                members.emplace_back(value, false);
            if (name == "--readonly-member")
                members.emplace_back(value, true);
        }
        ok = command == "add-share" ? accounts.addShare(p[1], p[2], members, &error) : accounts.setShareMembers(p[1], p[2], members, &error);
    } else if (command == "policy" && p.size() == 4) {
        ok = accounts.setPolicy(p[1], p[2], p[3], &error);
    } else if (command == "notice" && p.size() == 4) {
        ok = accounts.addNotice(p[1], p[2], p[3], &error);
    } else if (command == "suspend" && p.size() == 3) {
        ok = accounts.suspend(p[1], p[2], &error);
    } else {
        return usage();
    }
    if (!ok) {
        std::cerr << "tarnwick-server: " << command << ": " << (error.empty() ? db.lastError() : error) << "\n";
        return 1;
    }
    return 0;
}

// Offsets are recorded without a disk flush, so after a power cut one may
// name bytes its partial file lost; the client resumes from what is there.
void clampOffset(Database& db, const std::string& id, int64_t offset, const std::string& partial)
{
    std::error_code ec;
    auto present = static_cast<int64_t>(std::filesystem::file_size(partial, ec));
    if (ec)
        present = 0;
    if (offset > present)
        db.exec("UPDATE uploads SET offset = ? WHERE id = ?", {std::to_string(present), id});
}

// Before the first request. Partial uploads nobody resumed for a week give
// their space back, and so does an upload whose commit a crash cut short
// (every byte recorded, no entry made): its client asks again and sends it
// again. Partial files no upload owns and blobs no entry holds are what a
// crash between a file operation and its transaction leaves.
void dropUnfinishedUploads(Database& db, EntryStore& entries, const std::string& dir)
{
    const int64_t week = 7 * 86400;
    const std::string where = "WHERE started < ? OR offset >= size";
    std::string cutoff = std::to_string(ServerText::nowSeconds() - week);
    DbRows rows;
    db.exec("SELECT partial FROM uploads " + where, {cutoff}, &rows);
    std::error_code ec;
    for (const auto& r : rows)
        std::filesystem::remove(dir + "/partial/" + r[0], ec);
    db.exec("DELETE FROM uploads " + where, {cutoff});
    DbRows live;
    if (db.exec("SELECT id, offset, partial FROM uploads", {}, &live)) {
        std::set<std::string> owned;
        for (const auto& r : live) {
            owned.insert(r[2]);
            clampOffset(db, r[0], ServerText::toInt(r[1]), dir + "/partial/" + r[2]);
        }
        for (const auto& file : std::filesystem::directory_iterator(dir + "/partial", ec))
            if (!owned.count(file.path().filename().string()))
                std::filesystem::remove(file.path(), ec);
    }
    entries.removeUnheldBlobs();
}

int cannotListen(const std::string& host, const char* which, const std::string& port)
{
    std::cerr << "tarnwick-server: cannot listen for " << which << " on " << host << " port " << port
              << ": the port is in use (another service?) or the address is not available\n";
    return 1;
}

int serve(const Arguments& a)
{
    // Replies of a megabyte (a large folder's listing) are built and freed
    // again and again. Left to the defaults, each one is a fresh mapping or
    // a trimmed heap, so every reply pays its page faults anew; kept in the
    // heap, the memory is reused. Buffers beyond 32 MiB still get their own
    // mapping and go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    auto option = [&a](const std::string& name, const std::string& fallback) {
        auto it = a.options.find(name);
        return it == a.options.end() ? fallback : it->second;
    };
    std::string dir = option("--data", "");
    std::string host = option("--listen", "127.0.0.1");
    std::string cert = option("--tls-cert", ""), key = option("--tls-key", "");
    if (cert.empty() != key.empty()) {
        std::cerr << "tarnwick-server: --tls-cert and --tls-key go together\n";
        return 2;
    }
    ServerLimits::set(ServerText::toInt(option("--max-request", "67108864")), ServerText::toInt(option("--max-file", "17179869184")));
    int64_t keyIdle = ServerText::toInt(option("--key-idle", kDefaultKeyIdle), 0);
    if (keyIdle <= 0) {
        std::cerr << "tarnwick-server: --key-idle takes a number of seconds above 0\n";
        return 2;
    }
    int64_t maxConnections = ServerText::toInt(option("--max-connections", std::to_string(HttpListener::kDefaultMaxThreads)), 0);
    if (maxConnections < 8) {
        std::cerr << "tarnwick-server: --max-connections takes a number of at least 8\n";
        return 2;
    }
    Database db;
    if (!openData(dir, db))
        return 1;
    AccountStore accounts(db);
    accounts.setKeyIdleSeconds(keyIdle);
    accounts.dropIdleKeys();
    EntryStore entries(db, dir);
    dropUnfinishedUploads(db, entries, dir);
    FaultRules faults(option("--faults", ""));
    RequestLog requests(option("--request-log", ""));
    if (requests.enabled())
        ServiceRouter::logRequestsTo(&requests);
    StorageServer storage(db, accounts, entries, dir);
    AuthServer auth(db, accounts, entries);

    // Signals are taken by a waiting thread, never by a handler mid-request.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    HttpListener storageListener, authListener;
    storageListener.setMaxThreads(static_cast<size_t>(maxConnections));
    authListener.setMaxThreads(static_cast<size_t>(maxConnections));
    std::string error;
    if (!cert.empty() && (!storageListener.useTls(cert, key, &error) || !authListener.useTls(cert, key, &error))) {
        std::cerr << "tarnwick-server: " << error << "\n";
        return 1;
    }
    ServiceRouter::install(storageListener, faults,
                           [&storage](const auto& req, auto& res, const BodyReader& body) { storage.handle(req, res, body); });
    ServiceRouter::install(authListener, faults, [&auth](const auto& req, auto& res, const BodyReader& body) { auth.handle(req, res, body); });
    auto bind = [&host](HttpListener& l, int port) {
        if (port == 0)
            return l.bind_to_any_port(host);
        return l.bind_to_port(host, port) ? port : -1;
    };
    int storagePort = bind(storageListener, static_cast<int>(ServerText::toInt(option("--storage-port", "0"))));
    if (storagePort <= 0)
        return cannotListen(host, "storage", option("--storage-port", "0"));
    int authPort = bind(authListener, static_cast<int>(ServerText::toInt(option("--auth-port", "0"))));
    if (authPort <= 0)
        return cannotListen(host, "auth", option("--auth-port", "0"));
    std::thread storageThread([&] { storageListener.listen_after_bind(); });
    std::thread authThread([&] { authListener.listen_after_bind(); });
    std::string scheme = cert.empty() ? "http" : "https";
    std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "storage " << scheme << "://" << shownHost << ":" << storagePort << "\n"
              << "auth " << scheme << "://" << shownHost << ":" << authPort << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    ServiceRouter::shuttingDown();
    storageListener.stop();
    authListener.stop();
    storageThread.join();
    authThread.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string mode = argv[1];
    // Help asked for, of the program or of serve or admin, is the answer,
    // not a mistake.
    auto isHelp = [](const std::string& word) { return word == "--help" || word == "-h" || word == "help"; };
    if (isHelp(mode) || (argc > 2 && (mode == "serve" || mode == "admin") && isHelp(argv[2]))) {
        std::cout << ServerUsage::text();
        return std::cout.flush() ? 0 : 1;
    }
    if (mode == "--version") {
        std::cout << "tarnwick-server " << TarnwickVersion::number << "\n";
        return 0;
    }
    Arguments a = parse(argc, argv, 2);
    if (!a.options.count("--data") || a.options.at("--data").empty())
        return usage();
    if (mode == "serve")
        return serve(a);
    if (mode == "admin")
        return admin(a);
    return usage();
}
