#include "server/Thumbnailer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace tarnwick {

std::string Thumbnailer::scaled(const std::string& file, int width, int height) {
    QImageReader reader(QString::fromStdString(file));
    // Refuse pictures whose decoded size would be absurd before decoding.
    QSize size = reader.size();
    if (!size.isValid() || static_cast<int64_t>(size.width()) * size.height() > 100'000'000) return "";
    QImage image = reader.read();
    if (image.isNull()) return "";
    QImage small = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85)) return "";
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace tarnwick
