#pragma once

#include <QStandardItemModel>

namespace tarnwick {

// The side list: the shared state's groups as header rows (never selectable)
// and their items, each carrying its root type.
class SideListModel : public QStandardItemModel {
    Q_OBJECT
public:
    static constexpr int RootTypeRole = Qt::UserRole + 1;

    explicit SideListModel(QObject* parent = nullptr);

    // The root type of an item row, or 0 for a group row.
    static int rootType(const QModelIndex& index);
    QModelIndex indexOfRootType(int type) const;
};

}  // namespace tarnwick
