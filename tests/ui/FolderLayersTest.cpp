#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// The windows' folders reach each other only through the application: a
// dialog asks the application for what the file window does, and the
// bridges below the windows know no window at all.
TEST(FolderLayers, NoFolderIncludesWhatItMustNotKnow)
{
    struct Rule {
        const char* folder;
        const char* forbidden;
    } rules[] = {
        {"ui/toolkit", "ui/app/"},
        {"ui/toolkit", "ui/browser/"},
        {"ui/toolkit", "ui/dialogs/"},
        {"ui/dialogs", "ui/browser/FileWindowController.h"},
    };
    for (const auto& rule : rules) {
        const fs::path folder = fs::path(TARNWICK_SOURCE_DIR) / rule.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::istringstream lines(readFile(entry.path()));
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(line.rfind(std::string("#include \"") + rule.forbidden, 0), 0u)
                    << rule.folder << "/" << entry.path().filename().string() << ": " << line;
        }
    }
}

}  // namespace
}  // namespace tarnwick::test
