#pragma once

#include "platform/Dictionary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

class fileInformation;

// What an operation hands the executor, or what comes back. The buffer, the
// entry list and the options are shared objects: a copy of the parameter,
// or of its command, sees the same ones.
class CommandParameter {
public:
    std::string authString;
    std::string pathName;
    std::string localFileName;
    std::string remoteFileName;
    std::shared_ptr<std::string> memoryData;
    std::shared_ptr<std::vector<std::shared_ptr<fileInformation>>> fileInfo;
    std::string displayName;
    std::shared_ptr<Dictionary> cmdOption;
    // An upload's local file's MD5, where the caller already has it (the
    // mount digests a file while it is written), with the size it covers:
    // the file is then not read once more for it before it is sent.
    std::string localFileMD5;
    std::int64_t localFileMD5Size = -1;
};

}  // namespace tarnwick
