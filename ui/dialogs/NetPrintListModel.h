#pragma once

#include "local/NetPrintInfo.h"

#include <QAbstractListModel>

#include <memory>

namespace tarnwick {

// The print registrations as the shared state lists them, one row a record
// in list order. It copies nothing: it remembers only how many rows it
// announced at the last reload, and reads each record from the shared list.
class NetPrintListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit NetPrintListModel(QObject* parent = nullptr);

    // Takes the shared list as it stands now.
    void reload();
    // The record of a row; none for a row the shared list no longer has.
    std::shared_ptr<const NetPrintInfo> recordAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int rows_ = 0;
};

}  // namespace tarnwick
