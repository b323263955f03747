/*
 * Tests how the server binary starts and refuses to start: ports already taken, file mode and
 * password hashing in a new database, rehashing of plain passwords, empty or damaged databases, a
 * missing database, and help output. tryServe runs the binary through the shell and watches its
 * merged output for the line starting "storage " that announces startup. sqlite and overwrite read
 * or damage the database file directly. FilledData builds a populated data folder and stops its
 * service, so a test can alter the file while no server has it open.
 */
#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

namespace tarnwick::test {
namespace {

struct StartResult {
    bool started = false;
    int exitStatus = -1;
    // exitStatus stays -1 when the server started, because it was stopped rather than left to exit
    // on its own.
    std::string output;  // standard output and error together
};

// Runs "tarnwick-server serve ARGS" until it either announces its ports
// (then it is stopped) or ends by itself.
StartResult tryServe(const std::vector<std::string>& args)
{
    // exec replaces the shell with the server, so stopping the process stops the server itself.
    std::string command = "exec " + ReferenceService::shellQuote(ReferenceService::binary()) + " serve";
    for (const auto& a : args)
        command += " " + ReferenceService::shellQuote(a);
    // 2>&1 merges standard error into the read output, where refusal messages appear.
    Process process({"/bin/sh", "-c", command + " 2>&1"});
    StartResult result;
    for (std::string line; !(line = process.readLine(30.0)).empty();) {
        result.output += line + "\n";
        // rfind at position 0 is a starts-with test for the announcement line.
        if (line.rfind("storage ", 0) == 0) {
            result.started = true;
            process.stop();
            return result;
        }
    }
    int raw = process.stop();
    // A server ended by a signal has no exit code, so it is recorded as -1.
    result.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

std::string sqlite(const std::filesystem::path& db, const std::string& sql)
{
    std::string out;
    // Output is the sqlite3 command's standard output. Each row ends in a newline, as the
    // "old-plain\n" check relies on.
    runCommand("sqlite3 " + ReferenceService::shellQuote(db.string()) + " " + ReferenceService::shellQuote(sql), &out);
    return out;
}

void overwrite(const std::filesystem::path& file, size_t at, const std::string& bytes)
{
    // in | out opens the existing file without truncating it, so only the given span is replaced.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A data folder whose database holds a company, users and some files,
// with the service stopped.
struct FilledData {
    ReferenceService service;
    std::filesystem::path db() const { return service.dataDir() / "tarnwick.db"; }

    FilledData()
    {
        EXPECT_TRUE(service.addCompany("acme"));
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE(service.addUser("acme", "user" + std::to_string(i), "pw-" + std::to_string(i)));
        EXPECT_TRUE(service.addShare("acme", "Team", {"user1", "user2"}));
        // The service is stopped and must exit with 0, so a test can change the file with no
        // server using it.
        EXPECT_EQ(service.stop(), 0);
    }
};

TEST(StartupTest, ASecondServiceOnPortsInUseRefusesToStart)
{
    ReferenceService first;
    ASSERT_TRUE(first.running());
    TempDir other;
    // The ports the first service holds, to be handed to the second.
    const std::string storagePort = std::to_string(first.storagePort()), authPort = std::to_string(first.authPort());
    struct Case {
        const char* name;
        std::string storage, auth, named;
    } cases[] = {
        {"both ports taken", storagePort, authPort, storagePort},
        {"storage port taken", storagePort, "0", storagePort},
        {"auth port taken", "0", authPort, authPort},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each attempt gets its own data folder (0, 1, 2), so one attempt's files cannot affect
        // the next.
        StartResult second = tryServe({"--data", (other.path() / std::to_string(n++)).string(), "--storage-port", c.storage, "--auth-port", c.auth});
        EXPECT_FALSE(second.started) << c.name;
        EXPECT_EQ(second.exitStatus, 1) << c.name;
        EXPECT_NE(second.output.find("port " + c.named), std::string::npos) << c.name << ": " << second.output;
    }
    // The refused starts must leave the first service running and still answering.
    ASSERT_TRUE(first.running());
    std::string out;
    EXPECT_EQ(runCommand("curl -s " + first.storageURL() + "/Version", &out), 0);
    EXPECT_NE(out.find("<version>"), std::string::npos);
}

TEST(StartupTest, ANewDatabaseIsTheOwnersAloneAndHoldsNoPlainPasswords)
{
    ReferenceService service;
    ASSERT_TRUE(service.running());
    ASSERT_TRUE(service.addCompany("acme"));
    ASSERT_TRUE(service.addUser("acme", "alice", "plain-secret"));
    struct stat st {};
    ASSERT_EQ(::stat((service.dataDir() / "tarnwick.db").c_str(), &st), 0);
    // Only the permission bits are compared: 0600 means read and write for the owner and nothing
    // for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string stored = sqlite(service.dataDir() / "tarnwick.db", "SELECT password FROM users");
    EXPECT_EQ(stored.find("plain-secret"), std::string::npos) << stored;
    // The stored value starts with the pbkdf2-sha256$ prefix instead of the typed password.
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
}

// Rows written by older versions hold the password as typed; the service
// rewrites them at start, and the same password still signs in.
TEST(StartupTest, PlainPasswordsOfOlderDatabasesAreHashedAtStart)
{
    FilledData data;
    // The plain password is written straight into the row, as an older database would hold it.
    sqlite(data.db(), "UPDATE users SET password = 'old-plain' WHERE name = 'user3'");
    ASSERT_EQ(sqlite(data.db(), "SELECT password FROM users WHERE name = 'user3'"), "old-plain\n");
    // The rewrite happens at start, so the restart is what should hash the row.
    ASSERT_TRUE(data.service.restart());
    std::string stored = sqlite(data.db(), "SELECT password FROM users WHERE name = 'user3'");
    EXPECT_EQ(stored.find("old-plain"), std::string::npos) << stored;
    std::string out;
    // curl prints only the HTTP status code, so out is exactly "200" when sign-in works.
    runCommand(
        "curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: ZKS 3f1a9c07d2e84b5a61c0e' "
        "-H 'KigyoCode: acme' -H 'UserPassWord: old-plain' -H 'X-Device-Id: d1' " +
            data.service.authURL() + "/Storage9/QelPrivateStorage/account/user3",
        &out);
    EXPECT_EQ(out, "200");
}

TEST(StartupTest, AnEmptyOrDamagedDatabaseIsRefusedWithAReason)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*damage)(const std::filesystem::path& db);
        const char* says;
    } cases[] = {
        {"empty file", [](const std::filesystem::path& db) { std::filesystem::resize_file(db, 0); }, "is empty"},
        {"random bytes in the middle",
         [](const std::filesystem::path& db) {
             size_t size = std::filesystem::file_size(db);
             // The middle half is overwritten: in a 40,000-byte file, bytes 10,000 to 29,999.
             overwrite(db, size / 4, bytesOf(size / 2, 17));
         },
         "restore it from a backup"},
        {"random bytes over the header", [](const std::filesystem::path& db) { overwrite(db, 0, bytesOf(100, 18)); }, "restore it from a backup"},
    };
    for (const auto& c : cases) {
        // Each case builds a fresh database, so damage from one case does not carry into the next.
        FilledData data;
        // With no -wal file beside it, all data lives in tarnwick.db, so damaging that one file
        // damages the database.
        ASSERT_FALSE(std::filesystem::exists(data.db().string() + "-wal")) << c.name;
        c.damage(data.db());
        StartResult start = tryServe({"--data", data.service.dataDir().string()});
        EXPECT_FALSE(start.started) << c.name;
        EXPECT_EQ(start.exitStatus, 1) << c.name;
        EXPECT_NE(start.output.find(c.says), std::string::npos) << c.name << ": " << start.output;
        // The refusal must also name the file, not only the reason.
        EXPECT_NE(start.output.find("tarnwick.db"), std::string::npos) << c.name << ": " << start.output;
    }
}

TEST(StartupTest, AMissingDatabaseIsANewOne)
{
    TempDir dir;
    // The fresh folder does not exist yet, so the server must create both the folder and the
    // database.
    StartResult start = tryServe({"--data", (dir.path() / "fresh").string()});
    EXPECT_TRUE(start.started) << start.output;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "fresh" / "tarnwick.db"));
    // Nothing is left of the making.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "fresh"))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

// Asked for help, the service prints it where a pager or grep reads it and
// counts it as done; a wrong command line still goes to standard error.
TEST(StartupTest, HelpGoesToStandardOutputAndEndsWell)
{
    struct Case {
        std::string arguments;
        std::string names;
    };
    // Each case pairs a command line with text that must appear on standard output.
    const Case cases[] = {
        {"--help", "tarnwick-server serve"},   {"-h", "tarnwick-server admin"}, {"help", "tarnwick-server serve"},
        {"serve --help", "--max-connections"}, {"admin --help", "add-user"},    {"admin -h", "suspend"},
    };
    const std::string binary = ReferenceService::shellQuote(ReferenceService::binary());
    for (const auto& c : cases) {
        std::string out;
        // Standard error is discarded, so the expected text counts only if it went to standard
        // output, and the exit code must be 0.
        EXPECT_EQ(runCommand("(" + binary + " " + c.arguments + " 2>/dev/null)", &out), 0) << c.arguments;
        EXPECT_NE(out.find(c.names), std::string::npos) << c.arguments << ": " << out;
    }
    std::string out;
    // serve with no further arguments is a wrong command line. It exits with 2 and prints nothing
    // on standard output.
    EXPECT_EQ(runCommand("(" + binary + " serve 2>/dev/null)", &out), 2);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tarnwick::test
