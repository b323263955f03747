// Signing in, signing out and changing the password.
#include "storage/StorageServiceLogic.h"

#include "app/AppDataManager.h"
#include "engine/CommandFactory.h"
#include "local/NSDateRFC1123.h"
#include "platform/AlertView.h"
#include "platform/LimitedQueue.h"
#include "platform/Localization.h"
#include "platform/MainQueue.h"
#include "protocol/CredentialString.h"
#include "storage/AlertTable.h"

namespace tarnwick {

namespace {

// Maps a password-change result to the alert it shows. 1 gets a title and a message, 26 and 27 get
// a title only, and 3 gets the shared network alert. 4, 15, 16 and 21 show nothing, and any other
// code falls to the last entry.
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

// Returns 0 at once, and the sign-in runs on the global limited queue and reports through comple.
// A connect command runs first, and the login is sent only when it returns 1, so a server that
// can't be reached is told apart from a refused sign-in. accepted runs only on success and before
// config.save(), so anything it writes into the config is saved with the reply's fields.
int StorageServiceLogic::commonLogin(bool autoLogin, Completion comple, std::function<void()> accepted)
{
    LimitedQueue::global().async([autoLogin, comple, accepted] {
        auto& shared = AppDataManager::shardAppDataManager();
        auto connect = CommandFactory::makeConnectCommand();
        run(connect);
        // For example, a connect result of 7 reaches comple as 13, while 3 and 28 pass through
        // unchanged; showLoginAlert has a message for each of these three.
        if (connect->commandRes != 1) {
            // A missing network and a refused certificate keep their own
            // codes; every other reason is the server address, as far as
            // the user can act on it.
            const int refused = connect->commandRes;
            completeWith(comple, refused == 3 || refused == 28 ? refused : 13);
            return;
        }
        // A device ID must exist before the credentials are joined, since it is their fourth
        // field.
        shared.makeDeviceIDIfNone();
        auto& config = *shared.configDefine();
        // Each field escapes "\" and ",", so a password holding a comma
        // reaches the server whole.
        auto login =
            CommandFactory::makeLoginCommand(CredentialString::join({config.companyCode(), config.userName(), config.userPass(), config.deviceID()}));
        // The option is sent as the string "1" or "0", not as a number.
        options(login)->set("isAutoLogin", std::string(autoLogin ? "1" : "0"));
        run(login);
        const int result = login->commandRes;
        // Any result other than 1 leaves the config untouched, including the last login time.
        if (result != 1) {
            completeWith(comple, result);
            return;
        }
        const auto& out = login->outputParameter->cmdOption;
        // The sign-in time is recorded even when the reply carries no options.
        config.setLastLoginTime(NSDateRFC1123::rfc1123String(std::chrono::system_clock::now()));
        // Each field falls back to an empty string, so a reply that lacks one stores an empty
        // value rather than keeping the previous sign-in's.
        if (out) {
            config.setInformation(out->stringOr("Information", ""));
            config.setSpaceSize(out->stringOr("SpaceSize", ""));
            config.setUsedSpaceSize(out->stringOr("UsedSpaceSize", ""));
            config.setFullName(out->stringOr("UserName", ""));
            config.setUserKey(out->stringOr("UserKey", ""));
            config.setKigyoID(out->stringOr("KigyoID", ""));
            config.setAuthorization(out->stringOr("Authorization", ""));
        }
        if (accepted)
            accepted();
        config.save();
        completeWith(comple, 1);
        // The auto-logout timer starts on the main queue only after comple has already been
        // called.
        MainQueue::shared().async([&shared] { shared.startAutoLogoutTime(); });
    });
    return 0;
}

// Shows nothing for 1 or for any code without a case here.
void StorageServiceLogic::showLoginAlert(int result)
{
    const auto& config = *AppDataManager::shardAppDataManager().configDefine();
    // at joins host and port, so a host "files" on port 8443 reads "files:8443".
    auto at = [](const std::string& host, std::int64_t port) { return host + ":" + std::to_string(port); };
    switch (result) {
    case 2:
        // The connection check reached the storage server; the sign-in
        // server is another address, and the one the user has to check.
        AlertView::alertWithTitle("title_authserver_address_setting_error",
                                  config.loginServerIP().empty() ? "message_authserver_address_setting_error"
                                                                 : Localization::format("custom_signin_server_unreachable",
                                                                                        {at(config.loginServerIP(), config.loginServerPort())}))
            .show();
        return;
    case 3: AlertView::alertWithTitle("Network Error", "Can't connect to network.").show(); return;
    // 13 is the code commonLogin gives every connect failure other than 3 and 28. When no server
    // address is set, the generic setting message is shown instead of the address.
    case 13:
        AlertView::alertWithTitle("title_server_address_setting_error",
                                  config.serverIP().empty()
                                      ? "message_server_address_setting_error"
                                      // HTTPS is on by default: a service that runs without it is
                                      // reached but never answers a secure request, so the switch
                                      // is named.
                                      : Localization::format(config.useHttps() ? "custom_server_unreachable_https" : "custom_server_unreachable",
                                                             {at(config.serverIP(), config.serverPort())}))
            .show();
        return;
    case 16: AlertView::alertWithTitle("title_login_failed", "message_wrong_user_or_password").show(); return;
    case 21: AlertView::alertWithTitle("title_login_failed", "message_account_suspended").show(); return;
    case 26: AlertView::alertWithTitle("message_error_bad_requst_400").show(); return;
    case 27: AlertView::alertWithTitle("message_network_error_ex_css").show(); return;
    case 28: AlertView::alertWithTitle("title_server_address_setting_error", "message_server_certificate_refused").show(); return;
    default: return;
    }
}

// Returns 0 at once. The sign-in is forgotten on the worker thread before comple runs, so even a
// failed logout leaves the client signed out. Forgetting the kept password, calling comple and
// stopping the auto-logout timer then follow on the main queue, in that order.
int StorageServiceLogic::commonLogoutWithComple(Completion comple)
{
    LimitedQueue::global().async([comple] {
        auto logout = CommandFactory::makeLogoutCommand();
        run(logout);
        const int result = logout->commandRes;
        // The client drops its keys whatever the server said.
        AppDataManager::shardAppDataManager().forgetSignIn();
        completeOnMain([comple, result] {
            AppDataManager::shardAppDataManager().forgetKeptPassword();
            if (comple)
                comple(result);
            AppDataManager::shardAppDataManager().stopAutoLogoutTime();
        });
    });
    return 0;
}

// Returns 0 at once. On the global limited queue it sends company, user, old and new password as
// one escaped string and lets the alert table pick the message for the result. It then passes the
// raw result to comple unchanged.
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
