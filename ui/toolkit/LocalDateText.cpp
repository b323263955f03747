#include "ui/toolkit/LocalDateText.h"

#include "local/NSDateRFC1123.h"
#include "platform/Localization.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tarnwick {

bool LocalDateText::usesLocaleFormat()
{
    return Localization::language() != "ja";
}

QLocale LocalDateText::locale()
{
    const std::string language = Localization::language();
    const QLocale::Language wanted = language == "ja" ? QLocale::Japanese : language == "zh-Hans" ? QLocale::Chinese : QLocale::English;
    // By the system locale's name rather than the system locale itself: under
    // a C or POSIX setting of the clock's format it would write C's formats.
    const QLocale named(QLocale::system().name());
    if (named.language() == wanted && (wanted != QLocale::Chinese || named.script() != QLocale::TraditionalChineseScript))
        return named;
    switch (wanted) {
    case QLocale::Japanese: return QLocale(QLocale::Japanese, QLocale::Japan);
    case QLocale::Chinese: return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

QString LocalDateText::dateTime(std::chrono::system_clock::time_point when)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale format = locale();
    // The long date without its weekday: the month in words, unlike the
    // short form's bare numbers whose order differs between regions.
    QString date = format.dateFormat(QLocale::LongFormat);
    date.remove(QRegularExpression(QStringLiteral("dddd[,\\s]*")));
    date = date.trimmed();
    while (date.endsWith(',') || date.startsWith(','))
        date = (date.endsWith(',') ? date.chopped(1) : date.mid(1)).trimmed();
    return format.toString(local.date(), date) + ' ' + format.toString(local.time(), QLocale::ShortFormat);
}

QString LocalDateText::serverDate(const std::string& text)
{
    if (!usesLocaleFormat())
        return QString::fromStdString(text);
    const auto when = NSDateRFC1123::dateFromRFC1123(text);
    return when ? dateTime(*when) : QString::fromStdString(text);
}

}  // namespace tarnwick
