#pragma once

#include "TempDir.h"

#include <filesystem>

namespace tarnwick::test {

// A self-signed certificate for 127.0.0.1 and localhost, made with the
// openssl tool in a temporary folder. It is its own authority, so pointing
// a client at certificate() makes it trusted.
class TestCertificate {
public:
    TestCertificate();

    std::filesystem::path certificate() const { return dir_ / "cert.pem"; }
    std::filesystem::path key() const { return dir_ / "key.pem"; }

private:
    TempDir dir_;
};

}  // namespace tarnwick::test
