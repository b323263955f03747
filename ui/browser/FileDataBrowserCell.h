#pragma once

#include <QStyledItemDelegate>

namespace tarnwick {

// The row cell of every column browser: a small icon four points in, the
// name 22 points in, a fixed row height of 20, and an optional tint of the
// row's label colour at 20 % opacity behind both.
class FileDataBrowserCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item role carrying the optional label colour (a QColor).
    static constexpr int LabelColorRole = Qt::UserRole + 2;
    static constexpr int rowHeight = 20;
    static constexpr int titleInset = 22;
    static constexpr int imageEdge = 16;

    explicit FileDataBrowserCell(QObject* parent = nullptr);

    // The icon fitted into 16 x 16 keeping its proportions, centred in that
    // square, whose left edge is 4 in and which is centred vertically.
    static QRectF imageRectForBounds(const QRect& bounds, const QSizeF& imageSize);
    static QRect titleRectForBounds(const QRect& bounds);
    static QSize cellSizeForBounds(const QSize& textCellSize);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarnwick
