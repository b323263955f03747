#include "ui/browser/FileDataBrowserCell.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

namespace tarnwick {

namespace {

// The icon's proportions. One with pixels of its own (a thumbnail, a theme's
// sizes) tells them by its largest; a drawing (our folder images) is asked
// at the square it shows in, so it is rendered once at that size, where the
// row then finds it, not first at a large size only to be measured.
QSize proportionsOf(const QIcon& icon)
{
    QSize largest;
    for (const QSize& size : icon.availableSizes())
        if (size.width() * size.height() > largest.width() * largest.height())
            largest = size;
    if (!largest.isEmpty())
        return largest;
    return icon.actualSize(QSize(FileDataBrowserCell::imageEdge, FileDataBrowserCell::imageEdge));
}

}  // namespace

FileDataBrowserCell::FileDataBrowserCell(QObject* parent) : QStyledItemDelegate(parent) {}

QRectF FileDataBrowserCell::imageRectForBounds(const QRect& bounds, const QSizeF& imageSize)
{
    const double edge = imageEdge;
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
        const QRectF target = imageRectForBounds(bounds, proportionsOf(icon));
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
