#pragma once

#include "model/fileInformation.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;

namespace tarnwick {

// The pane after a selected file: its picture, name, kind, size, dates,
// owner and last editor, and in the shared tree its access and lock lines.
// A double click on the picture asks the file window to open the entry.
class PreviewController : public QWidget {
    Q_OBJECT
public:
    explicit PreviewController(QWidget* parent = nullptr);

    void setRepresentedObject(std::shared_ptr<fileInformation> entry);
    std::shared_ptr<fileInformation> representedObject() const { return entry_; }
    void refreshInfoView();

    // The texts of the lines in their order, for reading back.
    QString lineText(const char* name) const;
    bool lineVisible(const char* name) const;
    QPixmap picture() const;

    // How the pane asks for its 180-point picture; the storage operation by default.
    using ThumbnailRequest = std::function<void(const std::shared_ptr<fileInformation>&, std::function<void(std::shared_ptr<const std::string>)>)>;
    static void setThumbnailRequest(ThumbnailRequest request);

signals:
    // The one request to open an entry, handled by the file window.
    void openFileInformation(std::shared_ptr<fileInformation> entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPicture();

    std::shared_ptr<fileInformation> entry_;
    QLabel* thumbView_ = nullptr;
    QLabel* lockIconView_ = nullptr;
    QLabel* fileNameView_ = nullptr;
    QLabel* fileTypeView_ = nullptr;
    QLabel* fileSizeView_ = nullptr;
    QLabel* fileCreateTimeView_ = nullptr;
    QLabel* fileModifyTimeView_ = nullptr;
    QLabel* fileOwnerView_ = nullptr;
    QLabel* fileAuthorView_ = nullptr;
    QLabel* accressView_ = nullptr;
    QLabel* lockAuthorView_ = nullptr;
};

}  // namespace tarnwick
