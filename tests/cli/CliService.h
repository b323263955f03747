#pragma once

#include "CliRunner.h"

#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::test {

// The reference service over HTTPS with a fault-rules file, and homes of
// tarnwick-cli pointed at it, each signed in as the test asks.
class CliService {
public:
    CliService();
    ~CliService();
    CliService(const CliService&) = delete;
    CliService& operator=(const CliService&) = delete;

    ReferenceService& service() { return *service_; }
    // Replaces the service's fault rules (empty: none).
    void setFaults(const std::string& rules);
    // Whether the service has been asked for `method` `target` (a prefix of
    // the target, query and all) since the last forgetRequests().
    bool requested(const std::string& method, const std::string& target) const;
    void forgetRequests();
    // The same question of the request log (--request-log) `log` of any service.
    static bool requestIn(const std::filesystem::path& log, const std::string& method, const std::string& target);
    // A fresh application folder pointed at the service.
    CliRunner configured();
    // Points the application folder of `cli` at `service` over HTTPS.
    static void pointAt(const CliRunner& cli, ReferenceService& service);
    CliRunner signedIn(const std::string& company, const std::string& user, const std::string& password);
    // A path in a fresh local folder.
    std::filesystem::path local(const std::string& name);

private:
    TempDir faults_;
    std::unique_ptr<ReferenceService> service_;
    std::vector<std::unique_ptr<TempDir>> folders_;
};

}  // namespace tarnwick::test
