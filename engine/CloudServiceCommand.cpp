/*
 * Clones a command record and renders it as one line of text. Atomic fields are read with load and
 * written with store because std::atomic cannot be copied. The parameter objects are shared
 * through their pointers rather than duplicated, so a change made through the copy is seen by the
 * source.
 */
#include "engine/CloudServiceCommand.h"

#include <sstream>

namespace tarnwick {

// The copy keeps the source's commandId, so it is not a new command. Fields it does not copy keep
// their defaults, including isCanUseCache (true), storedTimestamp, stopRequested and
// localWriteError.
std::shared_ptr<CloudServiceCommand> CloudServiceCommand::copy() const
{
    auto other = std::make_shared<CloudServiceCommand>();
    other->commandId = commandId;
    other->commandType = commandType;
    other->applicationType = applicationType;
    other->retryCnt = retryCnt;
    other->inputParameter = inputParameter;
    other->outputParameter = outputParameter;
    other->commandErr = commandErr;
    other->commandRes.store(commandRes.load());
    other->userInfo = userInfo;
    other->userInfoObj = userInfoObj;
    other->postOrPut = postOrPut;
    other->executeMode = executeMode;
    other->uploadedSize.store(uploadedSize.load());
    other->localpath = localpath;
    other->commandRestringWhenErr = commandRestringWhenErr;
    return other;
}

std::string CloudServiceCommand::description() const
{
    std::ostringstream out;
    out << "CloudServiceCommand{commandId=" << commandId << ", commandType=" << commandType << ", applicationType=" << applicationType
        << ", commandRes=" << commandRes.load()
        << ", commandErr=" << (commandErr ? commandErr->domain + " " + std::to_string(commandErr->code) : "none") << ", userInfo=" << userInfo
        << ", postOrPut=" << postOrPut << ", executeMode=" << executeMode << ", progress=" << progress.load()
        << ", uploadedSize=" << uploadedSize.load() << ", totleFileSize=" << totleFileSize.load();
    // Parameter names are printed only when an input parameter exists; otherwise the text ends
    // after totleFileSize.
    if (inputParameter)
        out << ", pathName=" << inputParameter->pathName << ", localFileName=" << inputParameter->localFileName
            << ", remoteFileName=" << inputParameter->remoteFileName;
    out << "}";
    return out.str();
}

}  // namespace tarnwick
