#include "ui/browser/FileDataBrowserCell.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

namespace tarnwick {

FileDataBrowserCell::FileDataBrowserCell(QObject* parent) : QStyledItemDelegate(parent) {}

QRectF FileDataBrowserCell::imageRectForBounds(const QRect& bounds, const QSizeF& imageSize)
{
    const double edge = 16;
    if (imageSize.isEmpty())
        return QRectF();
    double width = imageSize.width() * edge / imageSize.height();
    double height = edge;
    if (width > edge) {
        width = edge;
        height = imageSize.height() * edge / imageSize.width();
    }
    const double left = bounds.left() + 4;
    const double top = bounds.top() + std::floor((bounds.height() - edge) / 2);
    return QRectF(left + (edge - width) / 2, top + (edge - height) / 2, width, height);
}

QRect FileDataBrowserCell::titleRectForBounds(const QRect& bounds)
{
    return bounds.adjusted(titleInset, 0, 0, 0);
}

QSize FileDataBrowserCell::cellSizeForBounds(const QSize& textCellSize)
{
    return QSize(textCellSize.width() + titleInset, rowHeight);
}

void FileDataBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect bounds = opt.rect;
    painter->save();
    // Selection and hover backgrounds as the style draws them, without text or icon.
    const QIcon icon = opt.icon;
    const QString text = opt.text;
    opt.icon = QIcon();
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QVariant label = index.data(LabelColorRole);
    if (label.canConvert<QColor>() && label.value<QColor>().isValid()) {
        QColor tint = label.value<QColor>();
        tint.setAlphaF(0.2);
        painter->fillRect(bounds, tint);
    }
    if (!icon.isNull()) {
        const QSize available = icon.actualSize(QSize(512, 512));
        const QRectF target = imageRectForBounds(bounds, available);
        const QPixmap pixmap = icon.pixmap(target.size().toSize().expandedTo(QSize(1, 1)), painter->device()->devicePixelRatioF());
        painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    }
    const QRect title = titleRectForBounds(bounds).adjusted(0, 0, -2, 0);
    QColor color = opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QColor>() && foreground.value<QColor>().isValid() && !(opt.state & QStyle::State_Selected))
        color = foreground.value<QColor>();
    else if (foreground.canConvert<QBrush>() && !(opt.state & QStyle::State_Selected) && foreground.value<QBrush>().style() != Qt::NoBrush)
        color = foreground.value<QBrush>().color();
    painter->setPen(color);
    painter->setFont(opt.font);
    painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft, opt.fontMetrics.elidedText(text, Qt::ElideRight, title.width()));
    painter->restore();
}

QSize FileDataBrowserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    return cellSizeForBounds(QSize(opt.fontMetrics.horizontalAdvance(opt.text) + 4, rowHeight));
}

}  // namespace tarnwick
