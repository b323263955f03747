/*
 * Builds an upload plan by walking local files and folders against the remote tree. make() passes
 * each top-level file to file() and each folder to folder(), which recurses, lists remote folders
 * that exist and sorts every local entry into one of the plan's lists. The Same and Replace
 * callbacks decide what becomes of a remote file with the same name. A remote listing that fails
 * stops the walk and leaves its result in `result`; the lists filled until then stay.
 */
#include "cli/UploadPlan.h"

#include "cli/HiddenNames.h"
#include "cli/MainQueueWait.h"
#include "cli/RemotePath.h"
#include "storage/StorageServiceLogic.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

UploadPlan UploadPlan::make(const std::vector<std::string>& files, const std::vector<std::string>& folders, const Entry& target,
                            const std::string& shownTarget, const Same& same, const Replace& replace)
{
    UploadPlan plan;
    plan.same_ = same;
    plan.replace_ = replace;
    for (const auto& local : files)
        plan.file(local, target, target->uk(), shownTarget);
    // Files are always planned; a failed listing stops the folders still to come.
    for (const auto& local : folders) {
        if (plan.result != 1)
            break;
        plan.folder(local, target, target->uk(), shownTarget);
    }
    return plan;
}

void UploadPlan::file(const std::string& local, const Entry& parent, const std::string& parentKey, const std::string& shownParent)
{
    const std::string name = fs::path(local).filename().string();
    // Under a folder that does not exist remotely yet the parent is null, so everything in it is
    // new.
    const Entry current = parent ? RemotePath::childNamed(*parent, name) : nullptr;
    // The shown path takes the remote entry's display name where there is one, e.g. "/Docs" + "/"
    // + "report.pdf".
    Step step{local, shownParent + "/" + (current ? current->displayName() : name), parentKey, current};
    if (!current)
        newFiles.push_back(step);
    else if (current->isFolder())
        inTheWay.push_back(step);
    else if (same_(local, *current))
        same.push_back(step);
    else {
        switch (replace_(step.shown, *current)) {
        case Answer::replace: replacements.push_back(step); break;
        case Answer::keep: kept.push_back(step); break;
        case Answer::refuse: refused.push_back(step); break;
        }
    }
}

void UploadPlan::folder(const std::string& local, const Entry& parent, const std::string& parentKey, const std::string& shownParent)
{
    const std::string name = fs::path(local).filename().string();
    Entry current = parent ? RemotePath::childNamed(*parent, name) : nullptr;
    // A folder still to be made gets its parent's key plus its name, e.g. "/a" and "b" give
    // "/a/b"; an existing folder takes its remote key below.
    Step step{local, shownParent + "/" + (current ? current->displayName() : name), parentKey + "/" + name, nullptr};
    if (current && !current->isFolder()) {
        inTheWay.push_back(step);
        return;
    }
    if (current) {
        // What an earlier run made: its entries decide what is still to send.
        step.folderKey = current->uk();
        // Waits until the main queue has listed the folder, so its children can be matched below.
        const int listed =
            MainQueueWait::forResult([&](MainQueueWait::Done done) { StorageServiceLogic::getFolderInfo(current, true, nullptr, done); });
        if (listed != 1) {
            result = listed;
            return;
        }
    } else {
        // Pushed before the recursion, so each folder to be made comes before those inside it.
        folders.push_back(step);
    }

    std::vector<fs::directory_entry> items;
    std::error_code error;
    // A read error ends the listing; what was read so far is still planned and the folder is noted
    // unreadable.
    for (fs::directory_iterator it(local, error), end; !error && it != end; it.increment(error))
        items.push_back(*it);
    if (error)
        unreadable.push_back(local);
    // Sorted by path, so the plan comes out in the same order on every run, whatever order the
    // directory gives.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const auto& item : items) {
        const std::string path = item.path().string();
        if (HiddenNames::isHidden(item.path().filename().string())) {
            hidden.push_back(path);
            continue;
        }
        // Errors of the kind checks are not looked at: a failed check reads as false, so such an
        // entry ends up unreadable below.
        std::error_code kindError;
        // A linked folder could lead back into the tree and never end.
        if (item.is_symlink(kindError) && item.is_directory(kindError))
            continue;
        if (item.is_directory(kindError)) {
            // Passes current, null for a folder still to be made, with this folder's key and shown
            // path; a failure deeper down ends this walk too.
            folder(path, current, step.folderKey, step.shown);
            if (result != 1)
                return;
            continue;
        }
        // A pipe or device would never end.
        if (!item.is_regular_file(kindError) || ::access(item.path().c_str(), R_OK) != 0) {
            // Files this process may not read, by access(), land here too.
            unreadable.push_back(path);
            continue;
        }
        file(path, current, step.folderKey, step.shown);
    }
}

}  // namespace tarnwick
