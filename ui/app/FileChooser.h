#pragma once

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tarnwick {

// The folder and save choosers of downloads. The windows reach them only
// through here, so a test can answer them without a dialog.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Folders only, one choice, new folders allowed; nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(QWidget* window) = 0;
    // A save chooser proposing `name`; nothing when cancelled.
    virtual std::optional<std::string> chooseSaveFile(QWidget* window, const std::string& name) = 0;

    static FileChooser& shared();
    static void install(std::shared_ptr<FileChooser> chooser);
};

}  // namespace tarnwick
