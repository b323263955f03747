#pragma once

#include "server/ClientWaits.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace tarnwick {

// An httplib server whose connections run through ListenerStream, with TLS
// done here so plain and secure listeners share one connection loop.
class HttpListener : public httplib::Server {
public:
    HttpListener();
    ~HttpListener() override;

    // Loads a PEM certificate chain and key; false with a reason otherwise.
    bool useTls(const std::string& certFile, const std::string& keyFile, std::string* error);
    bool tls() const { return ctx_ != nullptr; }
    // Each open connection holds a thread, so the ceiling is about clients,
    // not processors. Set before listening.
    void setMaxThreads(size_t threads) { maxThreads_ = threads; }
    static constexpr size_t kDefaultMaxThreads = 512;
    // False once stop() has closed the listening socket.
    bool listening() const;

private:
    bool process_and_close_socket(int sock) override;

    SSL_CTX* ctx_ = nullptr;
    size_t maxThreads_ = kDefaultMaxThreads;
    std::unique_ptr<ClientWaits> waits_;
};

}  // namespace tarnwick
