/*
 * Maps a window language to Qt's shipped qtbase catalogue and loads it from Qt's translations
 * folder. It logs and returns nullptr when the file is missing.
 */
#include "ui/toolkit/QtTranslations.h"

#include "platform/SystemLog.h"

#include <QLibraryInfo>

namespace tarnwick {

std::unique_ptr<QTranslator> QtTranslations::forLanguage(const std::string& language)
{
    // Any other language, English included, gets no translator.
    const char* name = language == "ja" ? "qtbase_ja" : language == "zh-Hans" ? "qtbase_zh_CN" : nullptr;
    if (!name)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QString::fromLatin1(name), folder)) {
        SystemLog::error("Qt's translations %s are not in %s", name, folder.toUtf8().constData());
        return nullptr;
    }
    return translator;
}

}  // namespace tarnwick
