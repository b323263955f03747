#pragma once

#include "model/fileInformation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {

// What an upload of local files and folders into a remote folder has to do,
// given what is there already: the folders to make, the files to send new
// or over a version that differs, and the files that match (same size and
// modification time) and are not sent again. Running an interrupted upload
// again thus sends only what is missing or changed.
class UploadPlan {
public:
    using Entry = std::shared_ptr<fileInformation>;
    // What becomes of a remote file that differs from the local one.
    enum class Answer { replace, keep, refuse };
    // Decides about `current`; `shown` is its path as the user reads it.
    using Replace = std::function<Answer(const std::string& shown, const fileInformation& current)>;

    struct Step {
        std::string local;
        // The remote path as the user reads it.
        std::string shown;
        // A folder's own key; for a file, the key of the folder it goes into.
        std::string folderKey;
        // The remote file a replacement takes the place of.
        Entry current;
    };

    // Whether a local file matches the remote one and is not sent again.
    using Same = std::function<bool(const std::string& local, const fileInformation& current)>;

    // Walks `files` and `folders` against `target`, listing the remote
    // folders that exist; `shownTarget` is the target as typed.
    static UploadPlan make(const std::vector<std::string>& files, const std::vector<std::string>& folders, const Entry& target,
                           const std::string& shownTarget, const Same& same, const Replace& replace);

    std::vector<Step> folders;  // parents before their children
    std::vector<Step> newFiles;
    std::vector<Step> replacements;
    std::vector<Step> same;
    std::vector<Step> kept;
    // Files this user may not replace (another user holds the lock).
    std::vector<Step> refused;
    // A remote folder where a file goes, or a file where a folder goes.
    std::vector<Step> inTheWay;
    // Local entries left out: hidden names, and what cannot be read.
    std::vector<std::string> hidden;
    std::vector<std::string> unreadable;
    // 1, or the result of a remote folder that could not be listed.
    int result = 1;

private:
    void file(const std::string& local, const Entry& parent, const std::string& parentKey, const std::string& shownParent);
    void folder(const std::string& local, const Entry& parent, const std::string& parentKey, const std::string& shownParent);
    Same same_;
    Replace replace_;
};

}  // namespace tarnwick
