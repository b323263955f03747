/*
 * Guards the string tables. Every language table must hold exactly the Japanese table's keys, each
 * with a non-empty text that uses the same argument positions. Every key literal found in the
 * source tree must have a Japanese text. Lookup, argument filling and parsing of the table format
 * must behave as shown. argumentsOf() reduces a format to the set of positions it reads, so a
 * translation that reorders its placeholders still compares equal.
 */
#include "platform/Localization.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

using namespace tarnwick;

namespace {

// Japanese is included too, so its own texts are checked for emptiness while being compared
// against themselves.
const char* const languages[] = {"ja", "en", "zh-Hans"};

// The argument positions a format uses: %@ in turn, %N$@ by number.
std::set<int> argumentsOf(const std::string& format)
{
    std::set<int> used;
    int next = 1;
    static const std::regex placeholder("%(?:(\\d+)\\$)?@");
    for (auto it = std::sregex_iterator(format.begin(), format.end(), placeholder); it != std::sregex_iterator(); ++it)
        used.insert((*it)[1].matched ? std::stoi((*it)[1]) : next++);
    return used;
}

}  // namespace

TEST(Localization, EveryTableHoldsEveryKeyWithTheSameArguments)
{
    const auto& japanese = Localization::table("ja");
    // The lower bound catches a table that came back nearly empty, which would make the
    // comparisons below pass without checking anything.
    ASSERT_GT(japanese.size(), 90u);
    for (const char* language : languages) {
        const auto& table = Localization::table(language);
        // Equal size, together with every Japanese key being present, means no table carries extra
        // keys either.
        EXPECT_EQ(table.size(), japanese.size()) << language;
        for (const auto& [key, text] : japanese) {
            auto found = table.find(key);
            ASSERT_NE(found, table.end()) << language << " lacks " << key;
            EXPECT_FALSE(found->second.empty()) << language << " " << key;
            EXPECT_EQ(argumentsOf(found->second), argumentsOf(text)) << language << " " << key;
        }
    }
}

TEST(Localization, EveryKeyTheCodeUsesIsInTheTables)
{
    const auto& japanese = Localization::table("ja");
    // Keys by their families, and the older keys that carry no family.
    static const std::regex literal(
        "\"((?:message|title|word|custom|menu|alert|folder_name|warn|input|need)_[a-z0-9_]*[a-z0-9]"
        "|(?:download|delete|share)_file_failed|file_not_exist|folder_no_permission_can_not_delete|get_folder_failed"
        "|FileCopy[A-Za-z]+ErrorMessage|alert|warning|Network Error|Can't connect to network\\.)\"");
    std::set<std::string> missing;
    size_t seen = 0;
    // Folders that do not exist are skipped rather than failing the test.
    for (const char* folder : {"app", "storage", "engine", "protocol", "http", "local", "model", "platform", "cli", "ui"}) {
        const auto root = std::filesystem::path(TARNWICK_SOURCE_DIR) / folder;
        if (!std::filesystem::exists(root))
            continue;
        for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
            const auto extension = file.path().extension();
            if (extension != ".cpp" && extension != ".h")
                continue;
            std::ifstream in(file.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            // The pattern must end in a letter or digit, so a prefix such as "message_" that is
            // later joined to more text is not taken for a key.
            for (auto it = std::sregex_iterator(source.begin(), source.end(), literal); it != std::sregex_iterator(); ++it) {
                ++seen;
                if (!japanese.count((*it)[1]))
                    missing.insert((*it)[1].str() + " (" + file.path().filename().string() + ")");
            }
        }
    }
    // A pattern that stopped matching anything would otherwise pass with no keys checked.
    EXPECT_GT(seen, 0u);
    for (const auto& key : missing)
        ADD_FAILURE() << "no text for " << key;
}

TEST(Localization, LooksUpByLanguageWithJapaneseAndTheKeyAsFallbacks)
{
    Localization::setLanguage("en");
    EXPECT_EQ(Localization::text("alert_yes"), "Yes");
    // An unknown key falls back to itself.
    EXPECT_EQ(Localization::text("A message from the server"), "A message from the server");
    EXPECT_EQ(Localization::format("custom_person_locking", {"Kim"}), "Kim has locked this file.");
    Localization::setLanguage("ja");
    EXPECT_EQ(Localization::text("alert_yes"), "はい");
    Localization::setLanguage("");
    // %2$@ takes b, %1$@ takes a, the unnumbered %@ takes the first argument, and %% becomes one
    // percent sign.
    EXPECT_EQ(Localization::fill("%2$@ then %1$@, %@ and 100%%", {"a", "b"}), "b then a, a and 100%");
    // A position with no matching argument is filled with nothing.
    EXPECT_EQ(Localization::fill("%3$@", {"a"}), "");

    std::map<std::string, std::string> table;
    std::string error;
    // Block and line comments are skipped, and the \" and \n escapes are decoded.
    EXPECT_TRUE(Localization::parse("/* c */ \"k\" = \"v \\\"q\\\"\\n\";\n// x\n", table, &error));
    EXPECT_EQ(table["k"], "v \"q\"\n");
    // Without the closing semicolon the entry is rejected and an error text is set.
    EXPECT_FALSE(Localization::parse("\"k\" = \"v\"", table, &error));
    EXPECT_FALSE(error.empty());
}
