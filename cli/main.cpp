// tarnwick-cli: the command-line face of the client. It shares the desktop
// client's configuration file and application folder.
#include "app/AppDataManager.h"
#include "cli/ConfigCommand.h"
#include "local/DeviceIdentifier.h"
#include "platform/SystemLog.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

int usage()
{
    std::cerr << "usage: tarnwick-cli config show | config set FIELD VALUE\n"
                 "       tarnwick-cli device show | device new | device save ID\n";
    return 2;
}

int device(AppDataManager& shared, const std::vector<std::string>& arguments)
{
    auto& config = *shared.configDefine();
    if (arguments.size() == 1 && arguments[0] == "show") {
        std::cout << config.deviceID() << "\n";
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "new") {
        if (config.baseUUID().empty()) {
            config.setBaseUUID(AppDataManager::createUUID());
            config.save();
        }
        // Only shown: "device save" stores the one the user settles on.
        std::cout << makeDeviceIdentifier("dc09", config.baseUUID()) << "\n";
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "save") {
        config.setDeviceID(arguments[1]);
        return config.save() ? 0 : 2;
    }
    return usage();
}

int run(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    auto& shared = AppDataManager::shardAppDataManager();
    if (command == "config")
        return ConfigCommand::run(*shared.configDefine(), rest, std::cout, std::cerr);
    if (command == "device")
        return device(shared, rest);
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        SystemLog::error("%s", e.what());
        std::cerr << "tarnwick-cli: " << e.what() << "\n";
        return 0;
    }
}
