// Which hidden entries a listing asked to show them brings back.
#include "storage/StorageServiceLogic.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// Each row builds an entry from a key, a full path and a display name. Only the dot-names under
// /FILE, /FOLDER and /SHAREFILE count as revealable. The .SyncCtrl entry in BackupFolder and the
// /FOLDER/.Favorite. entry do not, even though their names start with a dot, and an ordinary name
// does not either.
TEST(HiddenEntries, OnlyDotNamesComeBackNeverTheControlFileOrTheFavouritesFolder)
{
    struct Case {
        const char* uk;
        const char* fullPath;
        const char* name;
        bool revealed;
    } cases[] = {
        {"/FILE/a/.env", "/a/.env", ".env", true},
        {"/FOLDER/a/.git", "/a/.git", ".git", true},
        {"/SHAREFILE/team/.notes", "/team/.notes", ".notes", true},
        {"/FILE/BackupFolder/.SyncCtrl", "/BackupFolder/.SyncCtrl", ".SyncCtrl", false},
        {"/FOLDER/.Favorite.", "/.Favorite.", ".Favorite.", false},
        {"/FILE/docs/report.txt", "/docs/report.txt", "report.txt", false},
    };
    for (const auto& c : cases) {
        // Only the key, the full path and the display name are set, so the result may depend on no
        // other field.
        fileInformation e;
        e.setUk(c.uk);
        e.setFullPath(c.fullPath);
        e.setDisplayName(c.name);
        EXPECT_EQ(StorageServiceLogic::isRevealableHidden(e), c.revealed) << c.uk;
        // What is revealed is exactly what the plain listing hides.
        if (c.revealed) {
            EXPECT_FALSE(StorageServiceLogic::filterFile(e)) << c.uk;
        }
    }
}
