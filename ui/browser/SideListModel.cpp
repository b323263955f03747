/*
 * Builds the side list as a two-level model from AppDataManager::siderNodes(): each group becomes
 * a bold, slightly smaller, upper-cased header row, and its items hang beneath it with their root
 * type stored under RootTypeRole. rootType and indexOfRootType read that role back, the first from
 * one index and the second by searching the whole model.
 */
#include "ui/browser/SideListModel.h"

#include "app/AppDataManager.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/toolkit/UiText.h"

namespace tarnwick {

SideListModel::SideListModel(QObject* parent) : QStandardItemModel(parent)
{
    for (const auto& [group, items] : AppDataManager::siderNodes()) {
        // The header shows the group upper-cased, while its accessible text keeps the group as
        // given.
        auto* header = new QStandardItem(qs(group).toUpper());
        // Enabled but not selectable, so a view's selection can only ever land on an item row.
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        header->setFont(font);
        header->setData(qs(group), Qt::AccessibleTextRole);
        for (const auto& [title, type] : items) {
            auto* item = new QStandardItem(qs(title));
            // Items take drops as well as selection, so something dragged can be dropped onto a
            // root.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
            item->setData(type, RootTypeRole);
            item->setData(qs(title), Qt::AccessibleTextRole);
            // Only these two exact titles get their own folder images; any other title gets the
            // generic folder icon.
            if (title == "マイフォルダ")
                item->setIcon(FileIcons::image("folder_gray_closed.png"));
            else if (title == "共有")
                item->setIcon(FileIcons::image("folder_green_closed.png"));
            else
                item->setIcon(FileIcons::folderIcon());
            header->appendRow(item);
        }
        appendRow(header);
    }
}

int SideListModel::rootType(const QModelIndex& index)
{
    // A header has no valid parent, so headers and invalid indexes both give 0.
    if (!index.isValid() || !index.parent().isValid())
        return 0;
    return index.data(RootTypeRole).toInt();
}

QModelIndex SideListModel::indexOfRootType(int type) const
{
    // Searches the headers in order and returns the first item of that type; an invalid index
    // means there is none.
    for (int group = 0; group < rowCount(); ++group) {
        const QModelIndex parent = index(group, 0);
        for (int row = 0; row < rowCount(parent); ++row)
            if (index(row, 0, parent).data(RootTypeRole).toInt() == type)
                return index(row, 0, parent);
    }
    return {};
}

}  // namespace tarnwick
