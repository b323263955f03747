/*
 * Builds the window that lists net-print registrations on the left and shows the selected one's
 * details on the right, and refreshes the list from the storage service. The list model reads the
 * shared list held by AppDataManager, and selection changes pass recordAt's result to
 * NetPrintInfoController. loadColumnZero reloads the model and hides the pane. Becoming the main
 * window and a successful refresh both call it, so the refresh callback writes the new list into
 * the shared state before reloading.
 */
#include "ui/dialogs/NetPrintListWindowController.h"

#include "app/AppDataManager.h"
#include "storage/StorageServiceLogic.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiText.h"
#include "ui/browser/FileDataBrowserCell.h"
#include "ui/dialogs/NetPrintInfoController.h"
#include "ui/dialogs/NetPrintListModel.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

constexpr int listWidth = 200;
constexpr int infoWidth = 400;

}  // namespace

NetPrintListWindowController::NetPrintListWindowController(QWidget* parent) : ControlledWindow(parent)
{
    setObjectName("NetPrintListWindowController");
    setWindowTitle(uiText("title_netprint_list"));
    ReturnKey::pressesFocusedButton(this);
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(1);
    browser_ = new QListView(this);
    browser_->setObjectName("_browser");
    browser_->setAccessibleName(uiText("word_netprint_entries"));
    // The model is parented to the list view, so it is destroyed with it.
    model_ = new NetPrintListModel(browser_);
    cell_ = new FileDataBrowserCell(this);
    browser_->setModel(model_);
    browser_->setItemDelegate(cell_);
    browser_->setUniformItemSizes(true);
    browser_->setSelectionMode(QAbstractItemView::SingleSelection);
    browser_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    browser_->setFixedWidth(listWidth);
    browser_->setMinimumHeight(320);
    // selectionModel() exists only once a model is set, so this connection has to come after
    // setModel.
    connect(browser_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    columns->addWidget(browser_);
    // The pane's column keeps its width while nothing is selected, so the
    // window does not change size under the user's pointer.
    auto* infoColumn = new QWidget(this);
    infoColumn->setFixedWidth(infoWidth);
    auto* infoLayout = new QVBoxLayout(infoColumn);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoController_ = new NetPrintInfoController(infoColumn);
    infoController_->hide();
    infoLayout->addWidget(infoController_);
    columns->addWidget(infoColumn);
    layout->addLayout(columns, 1);

    auto* buttons = new QHBoxLayout;
    refresh_ = makeButton(this, "refreshPrintInfo", "word_refresh");
    buttons->addStretch(1);
    buttons->addWidget(refresh_);
    layout->addLayout(buttons);
    connect(refresh_, &QPushButton::clicked, this, [this] { refreshPrintInfo(); });
    // Each activation reloads and hides the pane, so a selection does not survive the window
    // becoming main again.
    didBecomeMain = [this] { loadColumnZero(); };
}

void NetPrintListWindowController::loadColumnZero()
{
    model_->reload();
    infoController_->hide();
}

bool NetPrintListWindowController::showsInfo() const
{
    return !infoController_->isHidden();
}

void NetPrintListWindowController::selectRow(int row)
{
    browser_->setCurrentIndex(model_->index(row));
}

void NetPrintListWindowController::selectionDidChange()
{
    const QModelIndexList selected = browser_->selectionModel()->selectedIndexes();
    // Anything but exactly one selected index, or a row the shared list no longer holds, hides the
    // pane.
    const auto record = selected.size() == 1 ? model_->recordAt(selected.front().row()) : nullptr;
    if (!record) {
        infoController_->hide();
        return;
    }
    infoController_->setRepresentedObject(record);
    infoController_->show();
}

void NetPrintListWindowController::refreshPrintInfo()
{
    // Disabled until the reply arrives, so refreshes do not overlap; the QPointer lets the
    // callback notice a window destroyed in the meantime.
    refresh_->setEnabled(false);
    QPointer<NetPrintListWindowController> self(this);
    StorageServiceLogic::getNetPrintInfo([self](int result, std::optional<std::vector<Dictionary>> list) {
        if (!self)
            return;
        self->refresh_->setEnabled(true);
        // Only result 1 with a list replaces the shared list; any other reply leaves list and view
        // as they were, with the button enabled again.
        if (result != 1 || !list)
            return;
        AppDataManager::shardAppDataManager().netPrintList() = std::move(*list);
        self->loadColumnZero();
    });
}

}  // namespace tarnwick
