#include "ui/toolkit/MessageBoxFit.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnwick {

namespace {

// A run this long without a space cannot be wrapped by the label.
constexpr int longestRun = 24;
const QChar zeroWidthSpace(0x200B);

}  // namespace

QString MessageBoxFit::breakable(const QString& text)
{
    // Only runs the label could not break by itself: Japanese and Chinese
    // text breaks between any two characters and stays as it is.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        lines.setPosition(i);
        if (i > 0 && lines.isAtBoundary())
            run = 0;
        const QChar c = text[i];
        out += c;
        if (c.isSpace() || c == zeroWidthSpace) {
            run = 0;
            continue;
        }
        ++run;
        // After a separator the break reads naturally; otherwise wherever
        // the run grows too long.
        const bool separator = c == '/' || c == '\\' || c == '_' || c == '-' || c == '.';
        const bool last = i + 1 == text.size();
        if (!last && ((separator && run >= 8) || run >= longestRun)) {
            out += zeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

void MessageBoxFit::fit(QMessageBox& box)
{
    if (box.textFormat() != Qt::RichText) {
        box.setText(breakable(box.text()));
        box.setInformativeText(breakable(box.informativeText()));
    }
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QString application = QGuiApplication::applicationDisplayName();
    const QString suffix = application.isEmpty() || box.windowTitle() == application ? QString() : QString(" \u2014 ") + application;
    // Room for the window manager's icon and buttons beside the title.
    const int decoration = 7 * metrics.height();
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() * 3 / 5 : 800;
    // A title longer than the box may be (a long file name) is shortened in
    // its middle; the text below still names it whole.
    const int titleRoom = widest - decoration - metrics.horizontalAdvance(suffix);
    if (metrics.horizontalAdvance(box.windowTitle()) > titleRoom)
        box.setWindowTitle(metrics.elidedText(box.windowTitle(), Qt::ElideMiddle, std::max(titleRoom, 0)));
    // The title whole, never narrower than a sentence reads well.
    const int wanted =
        std::min(widest, std::max(metrics.horizontalAdvance(box.windowTitle() + suffix) + decoration, 48 * metrics.averageCharWidth()));
    // The box sizes itself to its layout's minimum width each time it is shown.
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace tarnwick
