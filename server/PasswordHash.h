#pragma once

#include <string>

namespace tarnwick {

// Account passwords as stored: salted PBKDF2-HMAC-SHA256, written as
// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in hexadecimal) so the
// cost can rise later without making older rows unreadable.
class PasswordHash {
public:
    static std::string make(const std::string& password);
    // False for a wrong password and for anything not written by make().
    static bool matches(const std::string& stored, const std::string& password);
    static bool isHash(const std::string& stored);
};

}  // namespace tarnwick
