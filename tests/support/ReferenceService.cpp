/*
 * Runs tarnwick-server serve as a child process for tests and drives its admin command. The
 * constructor makes a self-signed certificate when HTTPS is asked for. start then launches the
 * server and reads two stdout lines, "storage URL" then "auth URL", to learn its ports. restart
 * and crashAndRestart call start again with those ports and the same data folder, so URLs already
 * handed to clients stay valid. The admin helpers build an argument list and run it through a
 * shell with each word quoted.
 */
#include "ReferenceService.h"

#include <csignal>

namespace tarnwick::test {

namespace {

int portOf(const std::string& url)
{
    size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(url.substr(colon + 1));
}

// "storage URL" -> URL when the line starts with the given word.
std::string urlAfter(const std::string& line, const std::string& word)
{
    if (line.rfind(word + " ", 0) != 0)
        return "";
    return line.substr(word.size() + 1);
}

}  // namespace

ReferenceService::ReferenceService() : ReferenceService(Options{}) {}

ReferenceService::ReferenceService(Options options) : options_(std::move(options))
{
    if (options_.https) {
        std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
            shellQuote(keyFile()) + " -out " + shellQuote(certFile()) + " 2>/dev/null";
        // If openssl fails the server is never started and running() stays false.
        if (runCommand(command) != 0)
            return;
    }
    // Port 0 for both; the ports actually used are read back from the printed URLs.
    running_ = start(0, 0);
}

ReferenceService::~ReferenceService()
{
    stop();
}

std::string ReferenceService::binary()
{
    return std::string(TARNWICK_BIN_DIR) + "/tarnwick-server";
}

std::string ReferenceService::shellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        // Each quote ends the quoted run, adds an escaped quote and reopens: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string ReferenceService::certFile() const
{
    // Empty without HTTPS, which is also when start passes no TLS flags.
    return options_.https ? (dir_ / "cert.pem").string() : "";
}
std::string ReferenceService::keyFile() const
{
    return options_.https ? (dir_ / "key.pem").string() : "";
}

bool ReferenceService::start(int storagePort, int authPort)
{
    std::vector<std::string> argv = {
        binary(), "serve", "--data", dataDir().string(), "--storage-port", std::to_string(storagePort), "--auth-port", std::to_string(authPort)};
    if (options_.https)
        argv.insert(argv.end(), {"--tls-cert", certFile(), "--tls-key", keyFile()});
    if (!options_.faultsFile.empty())
        argv.insert(argv.end(), {"--faults", options_.faultsFile});
    argv.insert(argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    // Assignment swaps, so the temporary destroyed here takes any previous child with it and stops
    // it.
    process_ = Process(argv);
    // Allows 20 s for startup. The auth line must follow within 5 s, or both URLs count as missing
    // and the child is stopped.
    storageURL_ = urlAfter(process_.readLine(20.0), "storage");
    authURL_ = urlAfter(process_.readLine(5.0), "auth");
    if (storageURL_.empty() || authURL_.empty()) {
        process_.stop();
        return false;
    }
    storagePort_ = portOf(storageURL_);
    authPort_ = portOf(authURL_);
    return true;
}

bool ReferenceService::running()
{
    return running_ && process_.running();
}

int ReferenceService::stop()
{
    int status = -1;
    // running() reaps a child that has already exited, so a dead server yields -1 rather than its
    // exit status.
    if (process_.pid() > 0 && process_.running())
        status = process_.stop();
    running_ = false;
    return status;
}

bool ReferenceService::restart()
{
    stop();
    // Reusing the earlier ports keeps storageURL and authURL unchanged; a failed start leaves
    // running_ false.
    running_ = start(storagePort_, authPort_);
    return running_;
}

bool ReferenceService::crashAndRestart()
{
    if (process_.pid() > 0) {
        process_.signal(SIGKILL);
        // Reaping before start ensures the killed server is gone before a new one binds the same
        // ports.
        process_.wait();
    }
    running_ = start(storagePort_, authPort_);
    return running_;
}

bool ReferenceService::admin(const std::vector<std::string>& args, std::string* output)
{
    // Every word is quoted because values such as passwords or notice text pass through a shell.
    std::string command = shellQuote(binary()) + " admin --data " + shellQuote(dataDir().string());
    for (const auto& a : args)
        command += " " + shellQuote(a);
    return runCommand(command + " 2>&1", output) == 0;
}

bool ReferenceService::addCompany(const std::string& code, const std::string& devicePolicy)
{
    return admin({"add-company", code, "--device-policy", devicePolicy});
}

bool ReferenceService::addUser(const std::string& code, const std::string& user, const std::string& password, const std::string& fullName,
                               bool manager, long long quota)
{
    std::vector<std::string> args = {"add-user", code, user, password};
    // Optional flags are added only when set; a quota of 0 or less sends no --quota.
    if (!fullName.empty())
        args.insert(args.end(), {"--name", fullName});
    if (manager)
        args.push_back("--manager");
    if (quota > 0)
        args.insert(args.end(), {"--quota", std::to_string(quota)});
    return admin(args);
}

bool ReferenceService::addDevice(const std::string& code, const std::string& user, const std::string& deviceId)
{
    return admin({"add-device", code, user, deviceId});
}

bool ReferenceService::addShare(const std::string& code, const std::string& folder, const std::vector<std::string>& members,
                                const std::vector<std::string>& readOnlyMembers)
{
    std::vector<std::string> args = {"add-share", code, folder};
    // Each member gets its own --member or --readonly-member flag.
    for (const auto& m : members)
        args.insert(args.end(), {"--member", m});
    for (const auto& m : readOnlyMembers)
        args.insert(args.end(), {"--readonly-member", m});
    return admin(args);
}

bool ReferenceService::policy(const std::string& code, const std::string& header, const std::string& value)
{
    return admin({"policy", code, header, value});
}

bool ReferenceService::notice(const std::string& code, const std::string& version, const std::string& text)
{
    return admin({"notice", code, version, text});
}

bool ReferenceService::suspend(const std::string& code, const std::string& user)
{
    return admin({"suspend", code, user});
}

}  // namespace tarnwick::test
