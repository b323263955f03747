/*
 * Runs one reference service over HTTPS whose fault-rules file and request log both live in the
 * private folder faults_, and hands out tarnwick-cli homes configured against it. setFaults
 * rewrites the rules file. requested and forgetRequests read and empty the request log. Each call
 * to configured or local adds a TempDir to folders_, so its folder lasts as long as this object.
 */
#include "CliService.h"

#include <gtest/gtest.h>

#include <sstream>
#include <system_error>

namespace tarnwick::test {

CliService::CliService()
{
    ReferenceService::Options options;
    options.https = true;
    options.faultsFile = (faults_.path() / "rules").string();
    // The rules file is written empty before the service is built, so the path it is given already
    // exists.
    writeFile(options.faultsFile, "");
    options.extraArgs = {"--request-log", (faults_.path() / "requests").string()};
    service_ = std::make_unique<ReferenceService>(options);
}

CliService::~CliService() = default;

void CliService::setFaults(const std::string& rules)
{
    writeFile(faults_.path() / "rules", rules);
}

bool CliService::requested(const std::string& method, const std::string& target) const
{
    return requestIn(faults_.path() / "requests", method, target);
}

bool CliService::requestIn(const std::filesystem::path& log, const std::string& method, const std::string& target)
{
    std::error_code error;
    // A service that has logged nothing may have no log yet, which counts as no request; the
    // error_code form keeps exists from throwing.
    if (!std::filesystem::exists(log, error))
        return false;
    std::istringstream lines(readFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(method + " " + target, 0) == 0)
            return true;
    return false;
}

void CliService::forgetRequests()
{
    // Empties the log in place, so requestIn finds nothing until the service logs again.
    writeFile(faults_.path() / "requests", "");
}

void CliService::pointAt(const CliRunner& cli, ReferenceService& service)
{
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"serverIP", "127.0.0.1"},
        {"serverPort", std::to_string(service.storagePort())},
        {"loginServerIP", "127.0.0.1"},
        {"loginServerPort", std::to_string(service.authPort())},
        {"useHttps", "1"},
        {"caCertificatePath", service.certFile()},
    };
    for (const auto& [field, value] : fields)
        EXPECT_EQ(cli.run({"config", "set", field, value}).status, 0) << field;
}

CliRunner CliService::configured()
{
    // The home sits in its own TempDir kept in folders_, so it stays after the runner is returned
    // by value.
    folders_.push_back(std::make_unique<TempDir>());
    CliRunner cli((folders_.back()->path() / "home").string());
    pointAt(cli, *service_);
    return cli;
}

CliRunner CliService::signedIn(const std::string& company, const std::string& user, const std::string& password)
{
    CliRunner cli = configured();
    // With --password-stdin the password goes in on standard input, ended by a newline.
    const auto login = cli.run({"login", company, user, "--password-stdin"}, password + "\n");
    EXPECT_EQ(login.status, 0) << login.err;
    return cli;
}

std::filesystem::path CliService::local(const std::string& name)
{
    folders_.push_back(std::make_unique<TempDir>());
    return folders_.back()->path() / name;
}

}  // namespace tarnwick::test
