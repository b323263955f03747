#include "cli/DeviceCommand.h"

#include "app/AppDataManager.h"
#include "local/ConfigInfo.h"
#include "local/DeviceIdentifier.h"

#include <algorithm>
#include <cctype>

namespace tarnwick {

bool DeviceCommand::hasUsualForm(const std::string& identifier)
{
    if (identifier.size() != 36)
        return false;
    const auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    return std::all_of(identifier.begin(), identifier.begin() + 4, isAlnum) && std::all_of(identifier.begin() + 4, identifier.end(), isHex);
}

int DeviceCommand::run(ConfigInfo& config, const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> words;
    bool save = false;
    bool force = false;
    for (const auto& word : arguments) {
        if (word == "--save")
            save = true;
        else if (word == "--force")
            force = true;
        else
            words.push_back(word);
    }
    if (words.size() == 1 && words[0] == "show" && !save && !force) {
        out << config.deviceID() << "\n";
        return 0;
    }
    if (words.size() == 1 && words[0] == "new" && !force) {
        AppDataManager::shardAppDataManager().makeBaseUUIDIfNone();
        const std::string made = makeDeviceIdentifier("dc09", config.baseUUID());
        out << made << "\n";
        if (!save) {
            err << "tarnwick-cli: not saved; \"tarnwick-cli device save " << made << "\" (or \"device new --save\") makes it this device's\n";
            return 0;
        }
        config.setDeviceID(made);
        if (!config.save()) {
            err << "tarnwick-cli: the configuration could not be saved\n";
            return 2;
        }
        return 0;
    }
    if (words.size() == 2 && words[0] == "save" && !save) {
        const std::string& identifier = words[1];
        if (!force && !hasUsualForm(identifier)) {
            err << "tarnwick-cli: " << identifier
                << " is not of the form the client makes (four letters or digits, then 32 hexadecimal digits); "
                   "--force saves it all the same\n";
            return 2;
        }
        config.setDeviceID(identifier);
        if (!config.save()) {
            err << "tarnwick-cli: the configuration could not be saved\n";
            return 2;
        }
        return 0;
    }
    return -1;
}

}  // namespace tarnwick
