#pragma once

#include "Process.h"
#include "TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// nginx on a free loopback port with a configuration of its own in a
// temporary folder. Files below root() are served; every reply says
// "Connection: keep-alive" with "Keep-Alive: timeout=65, max=1000" so
// clients may keep the connection. The access log has one line per
// request: "$connection $request_method $request_uri $status".
class NginxServer {
public:
    struct Options {
        // A PEM certificate and key: the server speaks HTTPS.
        std::string certificate;
        std::string key;
        // Inserted into the server block (locations, returns, gzip, ...).
        std::string serverConfig;

        static Options withConfig(std::string config)
        {
            Options options;
            options.serverConfig = std::move(config);
            return options;
        }
        static Options withTls(std::string certificate, std::string key)
        {
            Options options;
            options.certificate = std::move(certificate);
            options.key = std::move(key);
            return options;
        }
    };

    explicit NginxServer(Options options);
    NginxServer() : NginxServer(Options{}) {}
    ~NginxServer();

    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery = "/") const;
    const std::filesystem::path& root() const { return root_; }
    // nginx logs a request after its reply went out, so a client can be
    // faster than the log: with `expectLines`, waits up to two seconds for
    // that many lines.
    std::vector<std::string> accessLog(std::size_t expectLines = 0) const;
    // Distinct connections that carried the logged requests.
    std::size_t connectionsUsed(std::size_t expectLines = 0) const;

private:
    TempDir dir_;
    std::filesystem::path root_;
    int port_ = 0;
    bool tls_ = false;
    Process process_;
};

// Waits until something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, double timeoutSeconds = 10.0);

}  // namespace tarnwick::test
