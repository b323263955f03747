// tarnwick-cli putting a selection whose files partly exist on the server:
// every question comes first, one at a time, then the new files and the new
// versions go up several at once.
#include "CliRunner.h"

#include "platform/Localization.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Sets the process-wide language to English before the lookup, so every later text in this process
// is English too; the test needs the exact English wording it will search for in stderr.
std::string en(const std::string& key)
{
    Localization::setLanguage("en");
    return Localization::text(key);
}

// Counts non-overlapping matches: each search resumes just past the previous match, so "aa" occurs
// twice in "aaaa", not three times.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The first put sends only the even-numbered files, so the second put of all eight meets four
// names already on the server; it must ask exactly four questions and still leave every file at
// its new content.
TEST(CliNewVersions, QuestionsFirstThenEveryFileGoesUp)
{
    ReferenceService service;
    ASSERT_TRUE(service.running());
    service.addCompany("acme");
    service.policy("acme", "x-zks-use-save-password", "1");
    service.addUser("acme", "alice", "secret-a", "Alice A");
    TempDir work;
    CliRunner cli((work.path() / "home").string());
    for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{{"serverIP", "127.0.0.1"},
                                                                                       {"serverPort", std::to_string(service.storagePort())},
                                                                                       {"loginServerIP", "127.0.0.1"},
                                                                                       {"loginServerPort", std::to_string(service.authPort())},
                                                                                       {"useHttps", "0"}})
        ASSERT_EQ(cli.run({"config", "set", field, value}).status, 0) << field;
    ASSERT_EQ(cli.run({"login", "acme", "alice", "--password-stdin"}, "secret-a\n").status, 0);
    ASSERT_EQ(cli.run({"mkdir", "My Folder/versions"}).status, 0);

    fs::create_directories(work.path() / "old");
    fs::create_directories(work.path() / "new");
    // --yes answers every question without a terminal, and --transfers 4 lets up to four uploads
    // run together.
    std::vector<std::string> put{"--yes", "--transfers", "4", "put"};
    for (int i = 0; i < 8; ++i) {
        const auto file = work.path() / "old" / ("v" + std::to_string(i) + ".txt");
        writeFile(file, "old " + std::to_string(i));
        // Picks v0, v2, v4 and v6: these four become the existing versions.
        if (i % 2 == 0)
            put.push_back(file.string());
    }
    put.push_back("My Folder/versions");
    const auto first = cli.run(put);
    ASSERT_EQ(first.status, 0) << first.err;

    // -v makes the questions that --yes answers show on stderr, which is where they are counted
    // below.
    put = {"--yes", "-v", "--transfers", "4", "put"};
    for (int i = 0; i < 8; ++i) {
        const auto file = work.path() / "new" / ("v" + std::to_string(i) + ".txt");
        writeFile(file, "new version " + std::to_string(i));
        put.push_back(file.string());
    }
    put.push_back("My Folder/versions");
    const auto replaced = cli.run(put);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // Four questions, one per name already on the server, none for the four new files.
    EXPECT_EQ(occurrences(replaced.err, en("message_question_file_exist_update")), 4u) << replaced.err;

    // Reading everything back checks both the replaced versions and the newly added files.
    ASSERT_EQ(cli.run({"get", "My Folder/versions", (work.path() / "back").string()}).status, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readFile(work.path() / "back" / ("v" + std::to_string(i) + ".txt")), "new version " + std::to_string(i)) << i;
}

}  // namespace
