#pragma once

#include "CurlPeer.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarnwick::test {

// A service with company "acme": alice (owner of most things), bob, and the
// manager carol; shared folders "Team" (alice, bob read-only) and "Open"
// (alice and bob). peer() speaks as alice.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override { setUpService({}); }

    void setUpService(ReferenceService::Options options);
    // Signs in with curl and returns the four-part authorization.
    std::string login(const std::string& user, const std::string& password, const std::string& device = "dev-1");
    CurlPeer peerFor(const std::string& user, const std::string& password, const std::string& device = "dev-1");
    CurlPeer& peer() { return *alice_; }
    const std::string& storage() const { return service_->storageURL(); }
    std::string loginUrl(const std::string& user) const;

    static std::string element(const std::string& xml, const std::string& name);
    static std::string pattern(size_t size, unsigned seed = 1);

    TempDir work_;
    std::unique_ptr<ReferenceService> service_;
    std::unique_ptr<CurlPeer> alice_;
};

}  // namespace tarnwick::test
