/*
 * Builds a command record for each storage operation, stamping each with a unique id from a shared
 * counter and a numeric type code. Every builder starts from initCommand, which gives the record
 * empty input and output parameter objects. Each builder then fills the input fields its operation
 * reads. Some also add an empty output container for the results.
 */
#include "engine/CommandFactory.h"

namespace tarnwick {

// Commands are made on many workers at once, so the counter is atomic.
std::atomic<std::uint64_t> CommandFactory::counter_{1};

// fetch_add returns the value before adding, so the first id is 1 and each later call gets the
// next integer. Until the counter wraps, 0 is never handed out, so it remains the default only of
// records not made here.
std::uint64_t CommandFactory::getCommandId()
{
    return counter_.fetch_add(1);
}

// Both parameter objects are always created, so the builders below set their fields without null
// checks.
CommandFactory::Command CommandFactory::initCommand(std::int32_t type)
{
    auto command = std::make_shared<CloudServiceCommand>();
    command->commandId = getCommandId();
    command->commandType = type;
    command->inputParameter = std::make_shared<CommandParameter>();
    command->outputParameter = std::make_shared<CommandParameter>();
    return command;
}

CommandFactory::Command CommandFactory::makeConnectCommand()
{
    return initCommand(1);
}

CommandFactory::Command CommandFactory::makeLoginCommand(const std::string& authString)
{
    // Login, type 2, carries the auth string in and gets an empty dictionary in its output for the
    // reply's options.
    auto command = initCommand(2);
    command->inputParameter->authString = authString;
    command->outputParameter->cmdOption = std::make_shared<Dictionary>();
    return command;
}

CommandFactory::Command CommandFactory::makeLogoutCommand()
{
    return initCommand(3);
}

CommandFactory::Command CommandFactory::makeLsCommand(const std::string& folder)
{
    // Listing, type 5, names the folder in pathName and gets an empty file list in its output.
    auto command = initCommand(5);
    command->inputParameter->pathName = folder;
    command->outputParameter->fileInfo = std::make_shared<std::vector<std::shared_ptr<fileInformation>>>();
    return command;
}

CommandFactory::Command CommandFactory::makePutCommand(const std::string& localFile, const std::string& remoteFile,
                                                       std::shared_ptr<std::string> uploadData)
{
    // Upload, type 7, takes uploadData in its input parameter, while the get builder places its
    // buffer in the output parameter instead.
    auto command = initCommand(7);
    command->inputParameter->localFileName = localFile;
    command->inputParameter->remoteFileName = remoteFile;
    command->inputParameter->memoryData = std::move(uploadData);
    return command;
}

CommandFactory::Command CommandFactory::makeGetCommand(const std::string& localFile, const std::string& remoteFile,
                                                       std::shared_ptr<std::string> downloadData)
{
    auto command = initCommand(8);
    command->inputParameter->localFileName = localFile;
    command->inputParameter->remoteFileName = remoteFile;
    command->outputParameter->memoryData = std::move(downloadData);
    return command;
}

CommandFactory::Command CommandFactory::makeRmCommand(const std::string& localFile, const std::string& remoteFile)
{
    auto command = initCommand(9);
    command->inputParameter->localFileName = localFile;
    command->inputParameter->remoteFileName = remoteFile;
    return command;
}

CommandFactory::Command CommandFactory::makeCpCommand(const std::string& source, const std::string& destination,
                                                      std::shared_ptr<Dictionary> optionFlags)
{
    // Copy, type 10, reuses localFileName for the source and remoteFileName for the destination,
    // as move does below.
    auto command = initCommand(10);
    command->inputParameter->localFileName = source;
    command->inputParameter->remoteFileName = destination;
    command->inputParameter->cmdOption = std::move(optionFlags);
    return command;
}

CommandFactory::Command CommandFactory::makeMvCommand(const std::string& source, const std::string& destination)
{
    auto command = initCommand(11);
    command->inputParameter->localFileName = source;
    command->inputParameter->remoteFileName = destination;
    return command;
}

CommandFactory::Command CommandFactory::makeChmodCommand(const std::string& remoteFile, std::shared_ptr<Dictionary> optionFlags)
{
    auto command = initCommand(12);
    command->inputParameter->remoteFileName = remoteFile;
    command->inputParameter->cmdOption = std::move(optionFlags);
    return command;
}

CommandFactory::Command CommandFactory::makeChangePasswordCommand(const std::string& authString)
{
    // Password change, type 13, is built like login: the auth string goes in and an empty output
    // dictionary is added.
    auto command = initCommand(13);
    command->inputParameter->authString = authString;
    command->outputParameter->cmdOption = std::make_shared<Dictionary>();
    return command;
}

CommandFactory::Command CommandFactory::makePublishCommand(const std::string& localFile, const std::string& remoteFile)
{
    // Publish, type 14, gets an empty string as its output memoryData.
    auto command = initCommand(14);
    command->inputParameter->localFileName = localFile;
    command->inputParameter->remoteFileName = remoteFile;
    command->outputParameter->memoryData = std::make_shared<std::string>();
    return command;
}

CommandFactory::Command CommandFactory::makeSearchCommand(const std::string& searchPath)
{
    auto command = initCommand(15);
    command->inputParameter->pathName = searchPath;
    command->outputParameter->fileInfo = std::make_shared<std::vector<std::shared_ptr<fileInformation>>>();
    return command;
}

CommandFactory::Command CommandFactory::makeNetPrintCommand(const std::string& file, const std::string& password, const std::string& day)
{
    auto command = initCommand(16);
    command->inputParameter->pathName = file;
    command->outputParameter->cmdOption = std::make_shared<Dictionary>();
    // Net print, type 16, passes the password and day in an input dictionary keyed "password" and
    // "day", with the file named in pathName.
    command->inputParameter->cmdOption = std::make_shared<Dictionary>(Dictionary{{"password", password}, {"day", day}});
    return command;
}

}  // namespace tarnwick
