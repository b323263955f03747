// Signing in, signing out and changing the password.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "engine/CommandFactory.h"
#include "local/NSDateRFC1123.h"
#include "platform/LimitedQueue.h"
#include "platform/MainQueue.h"
#include "protocol/CredentialString.h"
#include "storage/AlertTable.h"

namespace tarnwick {

namespace {

const AlertTable& passwordChangeAlerts()
{
    // 15 was announced by the adaptor with the server's message.
    static const AlertTable table(
        {
            {26, {"message_error_bad_requst_400", "", false}},
            {27, {"message_network_error_ex_css", "", false}},
            {3, AlertTable::networkError()},
            {1, {"message_password_change", "message_password_changed", false}},
            {4, AlertTable::none()},
            {15, AlertTable::none()},
            {16, AlertTable::none()},
            {21, AlertTable::none()},
        },
        {"warning", "get_folder_failed", false});
    return table;
}

}  // namespace

int StorageServiceLogic::commonLogin(bool autoLogin, Completion comple)
{
    LimitedQueue::global().async([autoLogin, comple] {
        auto& shared = AppDataManager::shardAppDataManager();
        auto connect = CommandFactory::makeConnectCommand();
        run(connect);
        if (connect->commandRes != 1) {
            // A missing network and a refused certificate keep their own
            // codes; every other reason is the server address, as far as
            // the user can act on it.
            const int refused = connect->commandRes;
            completeWith(comple, refused == 3 || refused == 28 ? refused : 13);
            return;
        }
        auto& config = *shared.configDefine();
        // Each field escapes "\" and ",", so a password holding a comma
        // reaches the server whole.
        auto login = CommandFactory::makeLoginCommand(
            CredentialString::join({config.companyCode(), config.userName(), config.userPass(), config.deviceID()}));
        options(login)->set("isAutoLogin", std::string(autoLogin ? "1" : "0"));
        run(login);
        const int result = login->commandRes;
        if (result != 1) {
            completeWith(comple, result);
            return;
        }
        const auto& out = login->outputParameter->cmdOption;
        config.setLastLoginTime(NSDateRFC1123::rfc1123String(std::chrono::system_clock::now()));
        if (out) {
            config.setInformation(out->stringOr("Information", ""));
            config.setSpaceSize(out->stringOr("SpaceSize", ""));
            config.setUsedSpaceSize(out->stringOr("UsedSpaceSize", ""));
            config.setFullName(out->stringOr("UserName", ""));
            config.setUserKey(out->stringOr("UserKey", ""));
            config.setKigyoID(out->stringOr("KigyoID", ""));
            config.setAuthorization(out->stringOr("Authorization", ""));
        }
        config.save();
        completeWith(comple, 1);
        MainQueue::shared().async([&shared] { shared.startAutoLogoutTime(); });
    });
    return 0;
}

int StorageServiceLogic::commonLogoutWithComple(Completion comple)
{
    LimitedQueue::global().async([comple] {
        auto logout = CommandFactory::makeLogoutCommand();
        run(logout);
        const int result = logout->commandRes;
        // The client drops its keys whatever the server said.
        AppDataManager::shardAppDataManager().forgetSignIn();
        completeOnMain([comple, result] {
            if (comple)
                comple(result);
            AppDataManager::shardAppDataManager().stopAutoLogoutTime();
        });
    });
    return 0;
}

int StorageServiceLogic::commonChangePassword(Completion comple)
{
    LimitedQueue::global().async([comple] {
        auto& config = *AppDataManager::shardAppDataManager().configDefine();
        auto change = CommandFactory::makeChangePasswordCommand(
            CredentialString::join({config.companyCode(), config.userName(), config.oldPass(), config.theNewPass()}));
        run(change);
        const int result = change->commandRes;
        passwordChangeAlerts().show(result);
        completeWith(comple, result);
    });
    return 0;
}

}  // namespace tarnwick
