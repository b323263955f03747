#pragma once

#include "local/NetPrintInfo.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace tarnwick {

// The pane beside the print list for the selected registration: its print
// number (or why it cannot be printed), name, dates and picture, and the
// button that deletes the registration.
class NetPrintInfoController : public QWidget {
    Q_OBJECT
public:
    explicit NetPrintInfoController(QWidget* parent = nullptr);

    // Nothing leaves the pane as it is.
    void setRepresentedObject(std::shared_ptr<const NetPrintInfo> info);
    std::shared_ptr<const NetPrintInfo> representedObject() const { return info_; }
    void refreshInfoView();
    void doDelete();
    // Performs the action on the first widget up from the pane that has it.
    bool sendRequest(const char* action);

    QString lineText(const char* name) const;
    QPixmap picture() const;
    // True once the picture is the one fetched from the registration's address.
    bool showsFetchedPicture() const { return fetched_; }
    QPushButton* deleteButton() const { return delete_; }

private:
    void showPicture();
    void pictureArrived(const std::string& address, const std::string& bytes);

    std::shared_ptr<const NetPrintInfo> info_;
    QLabel* thumbView_ = nullptr;
    QLabel* resultView_ = nullptr;
    QLabel* fileNameView_ = nullptr;
    QLabel* uploadDateView_ = nullptr;
    QLabel* endDateView_ = nullptr;
    QPushButton* delete_ = nullptr;
    bool fetched_ = false;
};

}  // namespace tarnwick
