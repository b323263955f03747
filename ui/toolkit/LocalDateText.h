#pragma once

#include <QLocale>
#include <QString>

#include <chrono>
#include <string>

namespace tarnwick {

// Dates as the user reads them: always in the local time zone and, in
// English and Chinese windows, in the format of the user's locale. Japanese
// windows keep the client's fixed Japanese formats.
class LocalDateText {
public:
    // False in Japanese windows, whose texts keep their fixed date formats.
    static bool usesLocaleFormat();
    // The user's own locale when it speaks the window's language (their
    // region's order and clock), else that language's usual one.
    static QLocale locale();
    // Date and time of day, to the minute.
    static QString dateTime(std::chrono::system_clock::time_point when);
    // A date as the server writes it (an HTTP date): in the locale's format
    // where it is read, else the text unchanged; Japanese windows show it
    // unchanged.
    static QString serverDate(const std::string& text);
};

}  // namespace tarnwick
