/*
 * Handles the device show, new and save actions on the stored device identifier. --save and
 * --force are taken from any position, and the remaining words choose the action. Each action
 * accepts only the options that fit it, and any other combination returns -1. Changes go through
 * setDeviceID and then save, which must succeed for status 0.
 */
#include "cli/DeviceCommand.h"

#include "app/AppDataManager.h"
#include "local/ConfigInfo.h"
#include "local/DeviceIdentifier.h"
#include "platform/Localization.h"

#include <algorithm>
#include <cctype>

namespace tarnwick {

bool DeviceCommand::hasUsualForm(const std::string& identifier)
{
    // Four letters or digits plus 32 hexadecimal digits make 36 characters, so any other length
    // fails before the characters are tested.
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
        // Called before baseUUID is read, since the new identifier is derived from it with the
        // "dc09" prefix.
        AppDataManager::shardAppDataManager().makeBaseUUIDIfNone();
        const std::string made = makeDeviceIdentifier("dc09", config.baseUUID());
        out << made << "\n";
        // Without --save the new identifier is only printed, with a note on err, and the status is
        // still 0.
        if (!save) {
            err << "tarnwick-cli: " << Localization::format("cli_device_not_saved", {made}) << "\n";
            return 0;
        }
        config.setDeviceID(made);
        if (!config.save()) {
            err << "tarnwick-cli: " << Localization::text("cli_config_not_saved") << "\n";
            return 2;
        }
        return 0;
    }
    // --save is refused here because the word save already asks for it; --force skips the form
    // check.
    if (words.size() == 2 && words[0] == "save" && !save) {
        const std::string& identifier = words[1];
        if (!force && !hasUsualForm(identifier)) {
            err << "tarnwick-cli: " << Localization::format("cli_device_unusual_form", {identifier}) << "\n";
            return 2;
        }
        config.setDeviceID(identifier);
        if (!config.save()) {
            err << "tarnwick-cli: " << Localization::text("cli_config_not_saved") << "\n";
            return 2;
        }
        return 0;
    }
    return -1;
}

}  // namespace tarnwick
