#pragma once

#include "ui/toolkit/ControlledWindow.h"

class QListView;
class QPushButton;

namespace tarnwick {

class FileDataBrowserCell;
class NetPrintInfoController;
class NetPrintListModel;

// The list of the user's print registrations: one column of the shared
// state's list and, for the selected registration, the detail pane. It
// reloads whenever it becomes the active window.
class NetPrintListWindowController : public ControlledWindow {
    Q_OBJECT
public:
    explicit NetPrintListWindowController(QWidget* parent = nullptr);

    // Shows the shared list anew, with nothing selected.
    Q_INVOKABLE void loadColumnZero();
    void refreshPrintInfo();

    QListView* browser() const { return browser_; }
    NetPrintListModel* model() const { return model_; }
    // The detail pane, shown while a registration is selected.
    NetPrintInfoController* infoController() const { return infoController_; }
    bool showsInfo() const;
    QPushButton* refreshButton() const { return refresh_; }
    void selectRow(int row);

private:
    void selectionDidChange();

    QListView* browser_ = nullptr;
    NetPrintListModel* model_ = nullptr;
    FileDataBrowserCell* cell_ = nullptr;
    NetPrintInfoController* infoController_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace tarnwick
