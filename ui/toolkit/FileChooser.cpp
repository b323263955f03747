/*
 * Answers the chooser calls with Qt's file dialogs and keeps one process-wide chooser that a test
 * can replace. shared() hands out whichever is installed, and install(nullptr) puts the Qt dialogs
 * back. Every chooser opens in the desktop's Downloads or Documents folder when it exists, else in
 * the home folder. Each gives an empty result when cancelled.
 */
#include "ui/toolkit/FileChooser.h"

#include "ui/toolkit/UiText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarnwick {

namespace {

class QtFileChooser final : public FileChooser {
public:
    std::optional<std::string> chooseFolder(QWidget* window) override
    {
        // An empty path is how the dialog reports a cancel, so it becomes nothing rather than an
        // empty string.
        const QString folder = QFileDialog::getExistingDirectory(window, QString(), home(), QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    }

    std::optional<std::string> chooseSaveFile(QWidget* window, const std::string& name) override
    {
        // The proposed name sits inside the start folder, e.g. "report.pdf" becomes
        // "<Downloads>/report.pdf".
        const QString file = QFileDialog::getSaveFileName(window, QString(), home() + "/" + QString::fromStdString(name));
        if (file.isEmpty())
            return std::nullopt;
        return file.toStdString();
    }

    std::vector<std::string> chooseUploadFiles(QWidget* window) override
    {
        std::vector<std::string> files;
        // Cancelling returns no names, so the vector stays empty.
        for (const QString& file : QFileDialog::getOpenFileNames(window, uiText("menu_file_upload_files"), documents()))
            files.push_back(file.toStdString());
        return files;
    }

    std::optional<std::string> chooseCertificateFile(QWidget* window) override
    {
        const QString file = QFileDialog::getOpenFileName(window, uiText("word_ca_certificate"), home(),
                                                          uiText("word_certificate_files") + " (*.pem *.crt *.cer);;* (*)");
        if (file.isEmpty())
            return std::nullopt;
        return file.toStdString();
    }
    std::optional<std::string> chooseUploadFolder(QWidget* window) override
    {
        const QString folder = QFileDialog::getExistingDirectory(window, uiText("menu_file_upload_folder"), documents(), QFileDialog::ShowDirsOnly);
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    }

private:
    static QString documents() { return startIn(QStandardPaths::DocumentsLocation); }
    // Despite its name, this starts in the Downloads location.
    static QString home() { return startIn(QStandardPaths::DownloadLocation); }
    static QString startIn(QStandardPaths::StandardLocation kind)
    {
        // The location Qt reports may be empty or may not exist yet; startFolder then falls back
        // to the home folder.
        return QString::fromStdString(startFolder(QStandardPaths::writableLocation(kind).toStdString()));
    }
};

std::shared_ptr<FileChooser>& installed()
{
    // Created on first use, so no dialog object exists until a chooser is asked for.
    static std::shared_ptr<FileChooser> chooser = std::make_shared<QtFileChooser>();
    return chooser;
}

}  // namespace

std::string FileChooser::startFolder(const std::string& preferred)
{
    if (!preferred.empty() && QFileInfo(QString::fromStdString(preferred)).isDir())
        return preferred;
    return QDir::homePath().toStdString();
}

FileChooser& FileChooser::shared()
{
    return *installed();
}

void FileChooser::install(std::shared_ptr<FileChooser> chooser)
{
    // Passing null restores the Qt dialogs rather than leaving shared() with nothing to return.
    installed() = chooser ? std::move(chooser) : std::make_shared<QtFileChooser>();
}

}  // namespace tarnwick
