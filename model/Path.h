#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

class fileInformation;

// Server path forms, the rules for names the user types, and where local
// data lives. Stateless; every operation is a class operation.
class Path {
public:
    // Server paths.
    static std::string urlPathFromPath(const std::string& path);
    static std::string urlPathFromPath(const std::string& path, const std::string& legalURLCharactersToBeEscaped);
    static bool isPdfPath(const std::string& path);
    static bool isFavoriteFolder(const std::string& path);
    static bool isBackupFolder(const fileInformation& entry);
    // Where the files of a folder live on the server: "/FOLDER/a" keeps them
    // under "/FILE/a", "/SHAREFOLDER/t" under "/SHAREFILE/t"; nothing for a
    // key outside both trees.
    static std::optional<std::string> fileFormOfFolder(const std::string& folderKey);

    // Names. checkFileName shows the alert of the first broken rule.
    static bool checkFileName(const std::string& name);
    // The message key of the first broken rule, or nothing when the name is valid.
    static std::optional<std::string> fileNameMessageKey(const std::string& name);
    static bool hasIllegalCharacter(const std::string& name);
    static bool hasIllegalSuffix(const std::string& name);
    static bool isSpecialFileName(const std::string& name);
    static bool hasSpecialPrefix(const std::string& name);
    // Case-insensitive prefix test.
    static bool string(const std::string& text, const std::string& prefix);

    // Local directories. The application directory and everything made
    // below it are private to the user (0700): it holds the configuration
    // with the password and copies of the user's files.
    static std::string documentDirectory();
    static std::string temporaryDirectory();
    // Empty when the name or the category would leave the category folder
    // (a separator in the name, "." or "..") or the folder cannot be made.
    static std::string fullPathOfTempFile(const std::string& name, const std::string& category);
    static std::string pathOfConfigEntity(const std::string& name, bool forSave);

    static bool createIfNotExistDir(const std::string& path);
    static bool fileExistsAtPath(const std::string& path);
    static std::uint64_t sizeOfFile(const std::string& path, Error* error);
    static void deleteFile(const std::string& path);
    static void deletePDFXmlInfoFile();
};

}  // namespace tarnwick
