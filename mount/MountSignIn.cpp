#include "mount/MountSignIn.h"

#include "app/AppDataManager.h"
#include "cli/MainQueueWait.h"
#include "engine/CloudService.h"
#include "engine/CommandFactory.h"
#include "storage/StorageServiceLogic.h"

namespace tarnwick {

MountSignIn::MountSignIn(Log log, Log info) : log_(std::move(log)), info_(std::move(info)) {}

bool MountSignIn::again(const std::string& path)
{
    auto& shared = AppDataManager::shardAppDataManager();
    const auto& config = *shared.configDefine();
    // A password the company does not let clients keep was typed for this
    // mount, not for every sign-in after it.
    if (config.savePasswordServer() == 0 || config.userPass().empty()) {
        log_(path +
             ": the service signed this mount out, and the company does not let the password be kept for signing in "
             "again; unmount and mount again");
        refused_ = true;
        return false;
    }
    // The engine still counts itself signed in with the ended key and would
    // answer a sign-in without asking the service: it forgets that first,
    // which asks the service nothing.
    if (const auto service = shared.cloudSrv())
        service->doCommand(1, CommandFactory::makeLogoutCommand());
    const int result = MainQueueWait::forResult([](MainQueueWait::Done done) { StorageServiceLogic::commonLogin(false, done); });
    if (result != 1) {
        log_(path + ": the service signed this mount out, and signing in again failed (result " + std::to_string(result) + ")");
        refused_ = true;
        return false;
    }
    refused_ = false;
    shared.setRootNodeType(1);
    info_("signed in again after the service ended the session");
    return true;
}

}  // namespace tarnwick
