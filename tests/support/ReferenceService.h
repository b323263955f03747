#pragma once

#include "Process.h"
#include "TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// The reference service (tarnwick-server) for a test: a fresh data folder,
// free ports, HTTP or HTTPS with a self-signed certificate made for it, admin
// helpers that run the admin command, and a stop when the object goes.
//
//   ReferenceService service;              // or ReferenceService({.https = true})
//   service.addCompany("acme");
//   service.addUser("acme", "alice", "secret");
//   client.configure(service.storageURL(), service.authURL());
class ReferenceService {
public:
    struct Options {
        bool https = false;
        std::string faultsFile;              // rules for --faults; empty: none
        std::vector<std::string> extraArgs;  // more "serve" options
    };

    ReferenceService();
    explicit ReferenceService(Options options);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    // Started by the constructor; false when it did not come up.
    bool running();
    // Stops (SIGTERM) and starts again on the same data and ports.
    bool restart();
    // Ends the process with SIGKILL, as a crash would, and starts it again.
    bool crashAndRestart();
    // Stops with SIGTERM; the exit status (0 for a clean stop), -1 when not running.
    int stop();

    const std::string& storageURL() const { return storageURL_; }
    const std::string& authURL() const { return authURL_; }
    int storagePort() const { return storagePort_; }
    int authPort() const { return authPort_; }
    std::filesystem::path dataDir() const { return dir_ / "data"; }
    // The certificate to trust when running with HTTPS (empty otherwise).
    std::string certFile() const;
    std::string keyFile() const;
    pid_t pid() const { return process_.pid(); }

    // Runs "tarnwick-server admin --data DIR ARGS..."; true on exit status 0.
    bool admin(const std::vector<std::string>& args, std::string* output = nullptr);
    bool addCompany(const std::string& code, const std::string& devicePolicy = "any");
    // A quota of 0 leaves the service's default (10 GiB).
    bool addUser(const std::string& code, const std::string& user, const std::string& password, const std::string& fullName = "",
                 bool manager = false, long long quota = 0);
    bool addDevice(const std::string& code, const std::string& user, const std::string& deviceId);
    bool addShare(const std::string& code, const std::string& folder, const std::vector<std::string>& members = {},
                  const std::vector<std::string>& readOnlyMembers = {});
    bool policy(const std::string& code, const std::string& header, const std::string& value);
    bool notice(const std::string& code, const std::string& version, const std::string& text);
    bool suspend(const std::string& code, const std::string& user);

    static std::string binary();
    static std::string shellQuote(const std::string& text);

private:
    bool start(int storagePort, int authPort);

    Options options_;
    TempDir dir_;
    Process process_;
    std::string storageURL_;
    std::string authURL_;
    int storagePort_ = 0;
    int authPort_ = 0;
    bool running_ = false;
};

}  // namespace tarnwick::test
