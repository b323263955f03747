/*
 * Implements Pasteboard over QGuiApplication's clipboard, so a QGuiApplication must exist before
 * either call.
 */
#include "ui/toolkit/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarnwick {

void QtPasteboard::setString(const std::string& text)
{
    // Not deleted here, since setMimeData hands it to the clipboard.
    auto* data = new QMimeData;
    data->setData("text/plain;charset=utf-8", QByteArray::fromStdString(text));
    data->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(data);
}

std::string QtPasteboard::string() const
{
    return QGuiApplication::clipboard()->text().toStdString();
}

}  // namespace tarnwick
