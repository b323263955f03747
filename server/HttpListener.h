#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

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
    // False once stop() has closed the listening socket.
    bool listening() const;

private:
    bool process_and_close_socket(int sock) override;

    SSL_CTX* ctx_ = nullptr;
};

}  // namespace tarnwick
