#pragma once

#include "model/fileInformation.h"

#include <optional>
#include <string>

namespace tarnwick {

// Modification times between local files and the service's entries, which
// carry them as HTTP dates to the second: an upload sends the file's own
// time, a download gives the file the entry's, and a rerun of a transfer
// takes a file of the same size and time as the one already there.
class FileTimes {
public:
    // The file's modification time as an HTTP date; nothing when it cannot be read.
    static std::optional<std::string> modification(const std::string& path);
    // Gives the file the modification time `date` (an HTTP date); false when
    // the text is no date or the file cannot take it.
    static bool setModification(const std::string& path, const std::string& date);
    // A regular file at `path` (through a link too) of the entry's size and,
    // to the second, its modification time.
    static bool sameAs(const std::string& path, const fileInformation& entry);
};

}  // namespace tarnwick
