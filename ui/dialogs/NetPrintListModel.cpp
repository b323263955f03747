/*
 * Presents the shared net-print list as a flat Qt list model without copying it. reload resets the
 * model and records the current list size, and each data request turns that row's dictionary into
 * a new NetPrintInfo through recordAt. Rows past the current shared list yield no record, so a
 * list replaced after a reload shows empty rows until the next reload.
 */
#include "ui/dialogs/NetPrintListModel.h"

#include "app/AppDataManager.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/UiText.h"

namespace tarnwick {

namespace {

const std::vector<Dictionary>& sharedList()
{
    return AppDataManager::shardAppDataManager().netPrintList();
}

}  // namespace

NetPrintListModel::NetPrintListModel(QObject* parent) : QAbstractListModel(parent) {}

void NetPrintListModel::reload()
{
    beginResetModel();
    // Rows are counted once here, and rowCount reports this figure until the next reload, even if
    // the shared list grows or shrinks meanwhile.
    rows_ = static_cast<int>(sharedList().size());
    endResetModel();
}

std::shared_ptr<const NetPrintInfo> NetPrintListModel::recordAt(int row) const
{
    // The shared list may have been replaced since the last reload.
    if (row < 0 || row >= rows_ || row >= static_cast<int>(sharedList().size()))
        return nullptr;
    // Each call builds a new record from the row's dictionary, so every data request pays for one
    // conversion.
    auto info = std::make_shared<NetPrintInfo>();
    NetPrintInfo::fromRecord(*info, sharedList()[static_cast<size_t>(row)]);
    return info;
}

int NetPrintListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

QVariant NetPrintListModel::data(const QModelIndex& index, int role) const
{
    const auto record = recordAt(index.row());
    if (!record)
        return QVariant();
    const QString name = qs(record->fileName);
    switch (role) {
    case Qt::DisplayRole: return name;
    case Qt::DecorationRole: return FileIcons::iconForFileName(name);
    case Qt::AccessibleTextRole:
    // Accessible text and tooltip share this text; for a record that is not registered, the
    // formatted message with its result code is appended to the name.
    case Qt::ToolTipRole: return record->isRegistered() ? name : name + " — " + uiFormat("custom_can_not_print", {record->resultCode});
    default: return QVariant();
    }
}

Qt::ItemFlags NetPrintListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

}  // namespace tarnwick
