#include "TestCertificate.h"

#include "Process.h"

#include <stdexcept>

namespace tarnwick::test {

TestCertificate::TestCertificate()
{
    std::string output;
    // The paths are quoted for the shell, and 2>&1 puts openssl's error text into output for the
    // exception.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout '" +
        key().string() + "' -out '" + certificate().string() + "' 2>&1";
    if (runCommand(command, &output) != 0)
        throw std::runtime_error("openssl could not make a certificate: " + output);
}

}  // namespace tarnwick::test
