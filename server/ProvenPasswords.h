#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarnwick {

// Passwords proven at a recent sign-in, so that an account signing in again
// and again (the command line does at each run) does not pay the full key
// derivation every time. What is kept is a digest under a secret made when
// the process starts, never the password, and only beside the stored hash it
// was proven against: once the password changes, nothing here matches. A
// wrong password is never kept, so guessing pays the full price each time.
class ProvenPasswords {
public:
    static ProvenPasswords& shared();

    ProvenPasswords();
    // True when `password` was proven against `stored` lately.
    bool contains(const std::string& stored, const std::string& password);
    void remember(const std::string& stored, const std::string& password);

    static constexpr std::chrono::minutes kept{10};
    static constexpr std::size_t capacity = 4096;

private:
    struct Proof {
        std::string digest;
        std::chrono::steady_clock::time_point until;
    };
    std::string digest(const std::string& stored, const std::string& password) const;
    void dropExpired(std::chrono::steady_clock::time_point now);

    std::string secret_;
    std::mutex mutex_;
    std::unordered_map<std::string, Proof> proofs_;
};

}  // namespace tarnwick
