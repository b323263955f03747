#pragma once

#include "Process.h"
#include "TempDir.h"

#include <string>

namespace tarnwick::test {

// tinyproxy on a free loopback port, asking for HTTP basic authentication
// with the given user and password, and admitting only 127.0.0.1.
class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();

    int port() const { return port_; }

private:
    TempDir dir_;
    int port_ = 0;
    Process process_;
};

}  // namespace tarnwick::test
