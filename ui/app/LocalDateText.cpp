/*
 * Formats times for the user's interface language. locale() picks a QLocale that matches
 * Localization::language(). dateTime() renders a time point in local time as a long date followed
 * by a short time in that locale. serverDate() parses RFC 1123 text from the server and reformats
 * it the same way, and shows the text as received whenever it will not or cannot reformat it.
 */
#include "ui/app/LocalDateText.h"

#include "local/NSDateRFC1123.h"
#include "platform/Localization.h"

#include <QDateTime>

namespace tarnwick {

bool LocalDateText::usesLocaleFormat()
{
    // Under Japanese, serverDate leaves the server's date text exactly as sent.
    return Localization::language() != "ja";
}

QLocale LocalDateText::locale()
{
    const std::string language = Localization::language();
    const QLocale::Language wanted = language == "ja" ? QLocale::Japanese : language == "zh-Hans" ? QLocale::Chinese : QLocale::English;
    const QLocale system = QLocale::system();
    // The system locale is kept when its language is the one wanted, except that a Traditional
    // Chinese system under simplified Chinese falls through to the China locale built below.
    if (system.language() == wanted && (wanted != QLocale::Chinese || system.script() != QLocale::TraditionalChineseScript))
        return system;
    switch (wanted) {
    case QLocale::Japanese:
        return QLocale(QLocale::Japanese, QLocale::Japan);
    case QLocale::Chinese:
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    default:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

QString LocalDateText::dateTime(std::chrono::system_clock::time_point when)
{
    // The cast to whole seconds drops any fraction of a second before formatting.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale format = locale();
    return format.toString(local.date(), QLocale::LongFormat) + ' ' + format.toString(local.time(), QLocale::ShortFormat);
}

QString LocalDateText::serverDate(const std::string& text)
{
    if (!usesLocaleFormat())
        return QString::fromStdString(text);
    const auto when = NSDateRFC1123::dateFromRFC1123(text);
    // Text that does not parse as an RFC 1123 date is shown as received.
    return when ? dateTime(*when) : QString::fromStdString(text);
}

}  // namespace tarnwick
