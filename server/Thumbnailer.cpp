#include "server/Thumbnailer.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace tarnwick {

namespace {

// Raster decoders take time in proportion to the pixels they make, so a
// bound on pixels bounds the time too: a 24 megapixel photograph passes, a
// picture that would cost seconds and hundreds of megabytes does not.
const int64_t kMaxPixels = 25'000'000;
// Qt's own ceiling for one decoded image, in MiB: four bytes a pixel at most.
const int kAllocationLimitMiB = static_cast<int>(kMaxPixels * 4 / (1 << 20)) + 1;

// The format a file's first bytes name, among formats whose files hold
// pixels only. Formats that can name other files or hold programs of
// drawing (SVG, XPM's text and the like) are never decoded: a stored file
// must not show what the service can read elsewhere on its disk.
const char* rasterFormat(const QByteArray& head)
{
    struct Signature {
        const char* magic;
        size_t length;
        const char* format;
    };
    static const Signature kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", 8, "png"}, {"\xff\xd8\xff", 3, "jpeg"}, {"GIF87a", 6, "gif"}, {"GIF89a", 6, "gif"}, {"BM", 2, "bmp"},
    };
    for (const Signature& s : kSignatures)
        if (static_cast<size_t>(head.size()) >= s.length && std::memcmp(head.constData(), s.magic, s.length) == 0)
            return s.format;
    return nullptr;
}

}  // namespace

std::string Thumbnailer::scaled(const std::string& file, int width, int height)
{
    QFile source(QString::fromStdString(file));
    if (!source.open(QIODevice::ReadOnly))
        return "";
    const char* format = rasterFormat(source.peek(16));
    if (!format)
        return "";
    QImageReader reader(&source, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kAllocationLimitMiB);
    // Refuse pictures whose decoded size would be absurd before decoding.
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || static_cast<int64_t>(size.width()) * size.height() > kMaxPixels)
        return "";
    // JPEG decodes straight to a fraction of its size, far cheaper than
    // decoding it whole; other formats are scaled once decoded.
    reader.setScaledSize(size.scaled(width, height, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return "";
    QImage small = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85))
        return "";
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace tarnwick
