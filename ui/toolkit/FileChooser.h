#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tarnwick {

// The folder and save choosers of downloads and the open choosers of uploads. The windows reach them only
// through here, so a test can answer them without a dialog.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Folders only, one choice, new folders allowed; nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(QWidget* window) = 0;
    // A save chooser proposing `name`; nothing when cancelled.
    virtual std::optional<std::string> chooseSaveFile(QWidget* window, const std::string& name) = 0;
    // Existing local files to upload, several allowed; empty when cancelled.
    virtual std::vector<std::string> chooseUploadFiles(QWidget* window) = 0;
    // One existing local folder to upload; nothing when cancelled.
    virtual std::optional<std::string> chooseUploadFolder(QWidget* window) = 0;
    // One certificate-authority file (PEM); nothing when cancelled.
    virtual std::optional<std::string> chooseCertificateFile(QWidget*) { return std::nullopt; }

    // Where a chooser opens: the desktop's folder of that kind (Downloads,
    // Documents) when it exists, else the home folder, never the folder the
    // program happened to be started in.
    static std::string startFolder(const std::string& preferred);

    static FileChooser& shared();
    static void install(std::shared_ptr<FileChooser> chooser);
};

}  // namespace tarnwick
