// Renders the scalable application icon as a square PNG of the size asked,
// for the icon theme's fixed-size folders: render_icon SVG SIZE PNG.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool sized = false;
    const int size = args.size() == 4 ? args[2].toInt(&sized) : 0;
    if (!sized || size <= 0) {
        std::fprintf(stderr, "usage: tarnwick-render-icon SVG SIZE PNG\n");
        return 64;
    }
    QImageReader reader(args[1]);
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "tarnwick-render-icon: %s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    if (!image.convertToFormat(QImage::Format_ARGB32).save(args[3], "PNG")) {
        std::fprintf(stderr, "tarnwick-render-icon: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
