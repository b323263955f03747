/*
 * Declares static builders that each return a shared command record for one operation, and a
 * class-wide atomic counter that every thread making commands shares.
 */
#pragma once

#include "engine/CloudServiceCommand.h"

#include <atomic>
#include <memory>
#include <string>

namespace tarnwick {

// Makes command records with their parameters filled for each command type.
class CommandFactory {
public:
    using Command = std::shared_ptr<CloudServiceCommand>;

    static std::uint64_t getCommandId();
    // The record comes back as a shared pointer, so several owners can hold the same command at
    // once.
    static Command initCommand(std::int32_t type);

    static Command makeConnectCommand();
    static Command makeLoginCommand(const std::string& authString);
    static Command makeLogoutCommand();
    static Command makeLsCommand(const std::string& folder);
    // The buffer is passed as a shared pointer, so the caller still holds the same string the
    // command is given, not a copy of it.
    static Command makePutCommand(const std::string& localFile, const std::string& remoteFile, std::shared_ptr<std::string> uploadData);
    static Command makeGetCommand(const std::string& localFile, const std::string& remoteFile, std::shared_ptr<std::string> downloadData);
    static Command makeRmCommand(const std::string& localFile, const std::string& remoteFile);
    // The option flags are passed shared too, so whoever else holds the dictionary sees the same
    // object.
    static Command makeCpCommand(const std::string& source, const std::string& destination, std::shared_ptr<Dictionary> optionFlags);
    static Command makeMvCommand(const std::string& source, const std::string& destination);
    static Command makeChmodCommand(const std::string& remoteFile, std::shared_ptr<Dictionary> optionFlags);
    static Command makeChangePasswordCommand(const std::string& authString);
    static Command makePublishCommand(const std::string& localFile, const std::string& remoteFile);
    static Command makeSearchCommand(const std::string& searchPath);
    static Command makeNetPrintCommand(const std::string& file, const std::string& password, const std::string& day);

private:
    // Static and atomic, so one sequence serves every thread without a lock.
    static std::atomic<std::uint64_t> counter_;
};

}  // namespace tarnwick
