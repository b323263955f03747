#pragma once

#include "model/fileInformation.h"

#include <optional>
#include <string>

namespace tarnwick {

// The JSON object of an entry in listings and search results. Its fields
// are the documented ones (README), in this order: Path, Name, Size,
// ModTime, IsDir, Kind, Owner, UpdatedBy, LockedBy, EditPermission,
// ReadOnly; the client's own bookkeeping of an entry never shows.
class EntryJson {
public:
    static std::string of(const fileInformation& entry, const std::string& user);
    // The path as the command line takes it ("My Folder/a/b.txt"), with the
    // English root words whatever the user's language, so scripts can rely
    // on them.
    static std::string pathOf(const fileInformation& entry);
    // An HTTP date as RFC 3339 in local time with its offset
    // ("2026-12-01T19:00:00+09:00"); nothing when it cannot be read.
    static std::optional<std::string> modTime(const std::string& httpDate);
    // A word for the entry's type that does not change with the language.
    static const char* kindOf(const fileInformation& entry);
};

}  // namespace tarnwick
