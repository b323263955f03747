#pragma once

#include "model/fileInformation.h"

#include <string>

namespace tarnwick {

// The kind of an entry as a word of the user's language, as the file
// window's kind column and tarnwick-cli's long listing show it.
class FileKindWord {
public:
    static std::string of(const fileInformation& entry);
};

}  // namespace tarnwick
