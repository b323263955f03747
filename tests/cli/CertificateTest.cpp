// A service whose certificate is not trusted is reported as such, not as a
// server that cannot be reached.
#include "CliRunner.h"

#include "platform/Localization.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

std::string english(const std::string& key)
{
    Localization::setLanguage("en");
    return Localization::text(key);
}

}  // namespace

TEST(CliCertificate, AnUntrustedCertificateIsNamed)
{
    ReferenceService::Options options;
    options.https = true;
    ReferenceService service(options);
    ASSERT_TRUE(service.running());
    service.addCompany("acme");
    service.addUser("acme", "alice", "secret-a", "Alice A");

    struct Case {
        const char* name;
        std::string authority;
        int status;
    } cases[] = {
        // The test service's own certificate is in no system store.
        {"untrusted", "", 28},
        {"trusted", service.certFile(), 0},
    };
    for (const auto& c : cases) {
        TempDir home;
        CliRunner cli((home.path() / "home").string());
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"serverIP", "127.0.0.1"},
            {"serverPort", std::to_string(service.storagePort())},
            {"loginServerIP", "127.0.0.1"},
            {"loginServerPort", std::to_string(service.authPort())},
            {"useHttps", "1"},
        };
        for (const auto& [field, value] : fields)
            ASSERT_EQ(cli.run({"config", "set", field, value}).status, 0) << field;
        if (!c.authority.empty()) {
            ASSERT_EQ(cli.run({"config", "set", "caCertificatePath", c.authority}).status, 0);
        }
        const auto login = cli.run({"login", "acme", "alice", "--password-stdin"}, "secret-a\n");
        EXPECT_EQ(login.status, c.status) << c.name << "\n" << login.err;
        const bool named = login.err.find(english("message_server_certificate_refused")) != std::string::npos;
        EXPECT_EQ(named, c.status == 28) << c.name << "\n" << login.err;
        EXPECT_EQ(login.err.find(english("message_server_address_setting_error")), std::string::npos) << c.name << "\n" << login.err;
    }
}
